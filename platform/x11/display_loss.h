// Losing the X display (the server ended, a log-out that did not ask first): Xlib's way of saying
// so is to end the process with exit() on whichever thread used the broken connection, which
// runs the destructors of static objects while the other threads still use them. Once a handler
// is set, a broken connection of the program's display calls it instead. The connections its
// helpers open for themselves (a thread's or a request's own: the clipboard watch, a paste) are
// confined (ConfineDisplayLoss): one that breaks ends only its helper.
//
// Thread-safe. The handler runs on the thread that found the loss, possibly on several threads
// at once; it must end the process and never return.
#pragma once

#include <atomic>
#include <functional>

namespace tolvane {

// Sets the handler of a lost display and takes over Xlib's IO error handler (one for the whole
// process), which would otherwise end the process on the spot. `display` (an Xlib Display*) is
// the program's own, whose broken connection calls the handler; null: only ReportDisplayLost
// does. Any other display's broken connection ends what its exit handler says: a confined
// helper's goes on, and Xlib's default calls exit() (which the program ends in order).
void SetDisplayLostHandler(std::function<void()> onLost, void* display = nullptr);

// A helper's own connection: what it is for (a literal, for the error output), and whether it
// broke.
struct HelperDisplay {
    const char* name = "a helper of the program";
    std::atomic<bool> broken{false};
};

// Makes `display` (an Xlib Display* a helper opened for itself) end only that helper when its
// connection breaks: one line on the error output names it, `helper->broken` is set, and the
// process goes on. The helper must then stop waiting on the display: Xlib answers every later
// call on it at once, with nothing (XNextEvent must not be called: XPending answers 0), and the
// display is best left unclosed. Call right after opening the display, before its first request;
// `helper` outlives the display. Where no handler of a lost display is set, Xlib's own (which
// ends the process) is replaced by one that ends the process only for displays not confined.
void ConfineDisplayLoss(void* display, HelperDisplay* helper);

// The file descriptor of the connection of `display` (an Xlib Display*; void* keeps Xlib out of
// this header).
int DisplayFileDescriptor(void* display);

// Whether the server has closed the connection behind the file descriptor of an X display
// (nothing is read from it).
bool DisplayConnectionClosed(int fd);

// Starts, once per process, a thread that waits until the server closes the connection behind
// `fd` (the program's display: DisplayFileDescriptor) and then calls ReportDisplayLost: the loss
// ends the program even while no thread uses the display (the UI thread stuck in a plug-in's load
// that never returns, or in a box's wait). The thread reads nothing from the connection; it is
// never joined and lives until the process ends, or until `fd` is closed by its owner.
void WatchDisplayConnection(int fd);

// Calls the handler as a broken connection does (exit(1) without a handler). Also the way a
// Wayland display's loss ends the program (uikit/window_system.h).
[[noreturn]] void ReportDisplayLost();

}  // namespace tolvane
