// FatalSignalNote: names what the process was doing when a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGSYS, SIGTRAP) ends it. While a note is alive, such a signal on any thread
// first writes "Tolvane: <signal> while <what>" to the error output (with write(2) alone: nothing
// in the handler allocates, locks or formats), then the signal takes its course as before (the
// handler that was there before, a sanitizer's for one, or the default end). The thread that made
// the note gets a stack of its own for the handler, so that a stack overflow is named as well.
//
// Made for code of uncertain health that runs inside the process, such as a plug-in loading: the
// note is what tells the user which file to remove. A note made while another lives (on any
// thread) names its own text until it ends, then the other's again; make and destroy each note
// on one thread. Not copyable.
//
// NoteLibraryCode names the owner of a loaded library's code (a plug-in's file), for the rest of
// the process, note or none: a fatal signal whose instruction lies in that code adds
// "(in <owner>)" to the line, and one raised in code that library's code called (abort(), a
// failed assertion, a fault in a function it called) "(called from <owner>)", the first such
// library on the thread's stack. Without a note the line is "Tolvane: <signal> (in <owner>)",
// and a signal in no noted library's code (nor under it) writes nothing. So a plug-in's thread
// that faults while the program runs, loads or ends is named.
#pragma once

#include <signal.h>

#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

// Names `owner` (copied, cut at a few hundred bytes) as the owner of the code of the loaded
// library that holds `address` (any of its functions), and keeps the handlers from now on. Up to
// 64 libraries; later ones are not named. Thread-safe with the handler (a library noted is never
// forgotten: it stays loaded).
void NoteLibraryCode(const void* address, std::string_view owner);

class FatalSignalNote {
  public:
    // `what` is copied (cut at a few kilobytes).
    explicit FatalSignalNote(std::string_view what);
    ~FatalSignalNote();
    FatalSignalNote(const FatalSignalNote&) = delete;
    FatalSignalNote& operator=(const FatalSignalNote&) = delete;

    // Changes what the note names (the next file, say), without a gap in between.
    void Rename(std::string_view what);

  private:
    std::unique_ptr<char[]> altStack_;
    std::unique_ptr<std::string> outer_;  // the text of the note this one was made inside
    stack_t previousStack_{};
    bool stackSet_ = false;
};

}  // namespace tolvane
