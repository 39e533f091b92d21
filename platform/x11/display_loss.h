// Losing the X display (the server ended, a log-out that did not ask first): Xlib's way of saying
// so is to end the process with exit() on whichever thread used the broken connection, which
// runs the destructors of static objects while the other threads still use them. Once a handler
// is set, a broken connection of any Xlib display of the process calls it instead.
//
// Thread-safe. The handler runs on the thread that found the loss, possibly on several threads
// at once; it must end the process and never return.
#pragma once

#include <functional>

namespace tolvane {

// Sets the handler of a lost display and takes over Xlib's IO error handler (one for the whole
// process), which would otherwise end the process on the spot.
void SetDisplayLostHandler(std::function<void()> onLost);

// The file descriptor of the connection of `display` (an Xlib Display*; void* keeps Xlib out of
// this header).
int DisplayFileDescriptor(void* display);

// Whether the server has closed the connection behind the file descriptor of an X display
// (nothing is read from it).
bool DisplayConnectionClosed(int fd);

// Calls the handler as a broken connection does (exit(1) without a handler).
[[noreturn]] void ReportDisplayLost();

}  // namespace tolvane
