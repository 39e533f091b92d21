// SearchSubscription: the plug-in host's part in every search of the engine. While it lives it
// holds the engine's SearchStarted, SearchFirstRows and SearchFinished events. At the start of a search the process
// rows whose texts match join the search's plug-in rows, and then the plug-ins get the search
// event. At its end the result ids, with the plug-in rows as the store holds them by then (a
// plug-in may add rows on its own threads while the scan runs), become the visible list, and the
// window is sent the results notice. First rows shown ahead become the list the same way; the
// whole answer then only grows it when it begins with them.
//
// Whoever wires the program together makes one for the engine before the engine starts and
// destroys it before the engine. The handlers run on the engine's threads and touch no widget.
// Not copyable.
#pragma once

namespace tolvane {

class SearchEngine;

class SearchSubscription {
  public:
    // Binds the engine's search events; they were unbound.
    explicit SearchSubscription(SearchEngine& engine);
    // Unbinds them, waiting for deliveries in progress.
    ~SearchSubscription();
    SearchSubscription(const SearchSubscription&) = delete;
    SearchSubscription& operator=(const SearchSubscription&) = delete;

  private:
    SearchEngine& engine_;
};

}  // namespace tolvane
