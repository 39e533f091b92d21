// FatalSignalNote: names what the process was doing when a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGSYS, SIGTRAP) ends it. While a note is alive, such a signal on any thread
// first writes "Tolvane: <signal> while <what>" to the error output (with write(2) alone: nothing
// in the handler allocates, locks or formats), then the signal takes its course as before (the
// handler that was there before, a sanitizer's for one, or the default end). The thread that made
// the note gets a stack of its own for the handler, so that a stack overflow is named as well.
//
// Made for code of uncertain health that runs inside the process, such as a plug-in loading: the
// note is what tells the user which file to remove. At most one note at a time; make and destroy
// it on one thread. Not copyable.
//
// NoteLibraryCode names the owner of a loaded library's code (a plug-in's file): a fault whose
// instruction lies in that code adds "(in <owner>)" to the line, so that a plug-in's thread that
// faults while the program ends is named as one whose load faults.
#pragma once

#include <signal.h>

#include <memory>
#include <string_view>

namespace tolvane {

// Names `owner` (copied, cut at a few hundred bytes) as the owner of the code of the loaded
// library that holds `address` (any of its functions). Up to 64 libraries; later ones are not
// named. Thread-safe with the handler (a library noted is never forgotten: it stays loaded).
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
    stack_t previousStack_{};
    bool stackSet_ = false;
};

}  // namespace tolvane
