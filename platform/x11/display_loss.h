// Losing the X display (the server ended, a log-out that did not ask first): Xlib's way of saying
// so is to end the process with exit() on whichever thread used the broken connection, which
// runs the destructors of static objects while the other threads still use them. A guarded
// display instead calls the program's handler, which ends the process in its own way.
//
// Thread-safe. The handler runs on the thread that found the loss; while it runs, a loss found
// on another thread waits for it (the handler ends the process and never returns).
#pragma once

#include <functional>

namespace tolvane {

// Sets the handler of a lost display (empty: Xlib's exit stays).
void SetDisplayLostHandler(std::function<void()> onLost);

// Guards `display` (an Xlib Display*; void* keeps Xlib out of this header): a broken connection
// calls the handler instead of exit().
void GuardDisplay(void* display);

// The file descriptor of the connection of `display` (an Xlib Display*).
int DisplayFileDescriptor(void* display);

// Whether the connection behind the file descriptor of an X display has been closed by the
// server (nothing is read from it).
bool DisplayConnectionClosed(int fd);

// Calls the handler as a lost display does (exit() without a handler).
void ReportDisplayLost();

}  // namespace tolvane
