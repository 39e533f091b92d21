// PluginSubscriptions: every event subscription the plug-ins made with SubscribeEvent (host
// function 300), in the order they were made. It only grows: entries are never removed, changed
// or moved, so a dispatcher may keep using an entry it reached while plug-ins subscribe further on
// other threads, and a walk that reads the count again at every step sees the subscriptions
// present when it reached them (also one added by a callback of the same walk).
//
// When the plug-ins are unloaded the list is closed: their callbacks must never be called again.
//
// A mark belongs to the library that first announced it in its GetPlugInfo (AnnounceMark): from
// then on only that library subscribes under it. A subscription's library is the one whose code
// holds its callback. Plug-ins are trusted code in the process (they could write the host's
// memory); this keeps a plug-in from silencing another by mistake, it is no defence against one
// that means harm.
//
// Thread-safe: subscribing and reading may happen on any thread at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/plugin_protocol.h"

namespace tolvane {

struct EventSubscription {
    // Dispatchers skip an entry whose flag is 0: set when another library announces its mark.
    std::atomic<int32_t> enabled{1};
    const void* library = nullptr;  // the loaded object holding the callback's code; null: none
    std::u16string mark;  // the subscriber's mark
    void* userData = nullptr;
    int32_t type = 0;  // a HostEventType (any number is accepted)
    HostEventCallback callback = nullptr;
};

extern "C" {
// Host function 300: 1 subscribed; 0 for a null mark, when the callback's library already
// subscribed this type under this mark, or when another library announced the mark. An empty
// mark is accepted; the type is not checked.
int32_t SubscribeEvent(const char16_t* mark, int32_t type, HostEventCallback callback,
                       void* userData);
}

// The loaded object (its base address) whose code or data holds `address`; null when none does.
const void* LibraryHolding(const void* address);

// A library (base address `library`) announced `mark` in its GetPlugInfo. The first library that
// announces a mark owns it: the subscriptions other libraries made under it are disabled, and
// theirs are refused from now on. An empty mark is nobody's. False when another library owns
// the mark already (the caller says so).
bool AnnounceMark(std::u16string_view mark, const void* library);

// The number of subscriptions now.
size_t SubscriptionCount();

// The subscription at an index; null at or beyond the count. The entry stays valid and unchanged
// until the program ends (or ClearSubscriptions in a test).
const EventSubscription* SubscriptionAt(size_t index);

// Ends the dispatching for good, before the plug-ins' libraries are freed: from then on no
// subscription is reached (the count reads 0) and none is accepted.
void CloseSubscriptions();

// Forgets every subscription and announced mark and opens the list again; only for tests, while
// no dispatch runs.
void ClearSubscriptions();

}  // namespace tolvane
