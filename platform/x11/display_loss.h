// Losing the X display (the server ended, a log-out that did not ask first): Xlib's way of saying
// so is to end the process with exit() on whichever thread used the broken connection, which
// runs the destructors of static objects while the other threads still use them. Once a handler
// is set, a broken connection of an Xlib display of the process calls it instead, unless the
// display is a helper's (ConfineDisplayLoss): a helper's connection that breaks ends only that
// helper.
//
// Thread-safe. The handler runs on the thread that found the loss, possibly on several threads
// at once; it must end the process and never return.
#pragma once

#include <atomic>
#include <functional>

namespace tolvane {

// Sets the handler of a lost display and takes over Xlib's IO error handler (one for the whole
// process), which would otherwise end the process on the spot.
void SetDisplayLostHandler(std::function<void()> onLost);

// Makes `display` (an Xlib Display* a helper of the program opened for itself: a thread's or a
// request's own connection) a helper's display: when its connection breaks, one line on the
// error output names `helper` (kept as given: a literal), `broken` is set, and the process goes
// on. The helper must then stop waiting on the display; Xlib answers every later call on it at
// once, with nothing, and XCloseDisplay still frees it (XNextEvent must not be called: XPending
// answers 0). Call right after opening the display, before its first request, and
// ForgetHelperDisplay before closing it.
void ConfineDisplayLoss(void* display, const char* helper, std::atomic<bool>* broken);
void ForgetHelperDisplay(void* display);

// The file descriptor of the connection of `display` (an Xlib Display*; void* keeps Xlib out of
// this header).
int DisplayFileDescriptor(void* display);

// Whether the server has closed the connection behind the file descriptor of an X display
// (nothing is read from it).
bool DisplayConnectionClosed(int fd);

// Calls the handler as a broken connection does (exit(1) without a handler).
[[noreturn]] void ReportDisplayLost();

}  // namespace tolvane
