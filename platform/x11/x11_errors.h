// Catching the X protocol errors of this program's own requests.
//
// Xlib keeps one error handler for the whole process, and its default one ends the process on
// any error. Swapping it around a few requests races with every other thread that uses X (the
// window kit's connection installs its own once): a swap can lose the handler another thread
// counts on. So this program never sets that handler. Each display of our own gets, the first
// time a trap opens on it, an error hook of its own (Xlib's per-display extension hook, which
// sees the display's errors before the process's handler does); the hook gives each error to
// the innermost trap of its display that was open when the failing request was sent (the error's
// serial is not below the trap's first serial). Errors on a hooked display that no trap claims
// are dropped: a display of ours never ends the process. Displays never hooked (the window
// kit's) keep the process's handler.
//
// Includes Xlib, whose macros (None, Bool, Status...) must never reach Qt code: include it from
// .cpp files only. Thread-safe: traps on different displays may live on different threads; a
// display and its traps are used by one thread at a time. A trap closes before its display.
// Not copyable.
#pragma once

#include <X11/Xlib.h>

namespace tolvane::x11 {

// What the first caught error was about; code 0 when there was none.
struct XErrorRecord {
    int code = 0;                // BadWindow, BadAccess...
    unsigned long resource = 0;  // the resource (window, atom...) the failing request named
    unsigned char request = 0;   // the failing request's major opcode
    unsigned long serial = 0;    // the failing request's serial number
};

class XErrorTrap {
  public:
    // Catches the errors of the requests sent on `display` from now on.
    explicit XErrorTrap(Display* display);
    // Waits until the server handled what was sent, so that no error of the trap's requests is
    // left for an outer trap.
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the server handled every request sent so far (XSync) and returns the first
    // error caught since the trap opened or since the last Take; the record is cleared.
    XErrorRecord Take();

  private:
    friend struct TrapRegistry;
    Display* display_;
    unsigned long firstSerial_;
    XErrorRecord first_;  // guarded by the registry's lock
};

}  // namespace tolvane::x11
