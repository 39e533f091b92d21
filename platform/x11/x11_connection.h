// X11Connection: one connection of this program's own to the X display, the atoms it uses, and
// the client-window rules of the window manager standards (ICCCM WM_STATE, EWMH properties).
//
// Internal to platform/x11: it includes Xlib, whose macros (None, Bool, Status...) must never
// reach Qt code, so the public headers of the folder do not include this one.
//
// Errors of requests (a window that went away, a grab another client holds) never end the
// process: the connection keeps an error trap (x11_errors.h) for its whole life, and TakeError
// reads what it caught. Nor does a connection that breaks: it is a helper's (display_loss.h),
// Broken() then holds, and its user stops waiting on it. Not thread-safe: one thread at a time
// uses a connection (Broken may be asked from any).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/display_loss.h"
#include "platform/x11/x11_errors.h"

namespace tolvane::x11 {

class X11Connection {
  public:
    // Opens the display named by DISPLAY; null when there is none or it refuses us. `helper`
    // (a literal) names what the connection serves, for the line said when it breaks.
    static std::unique_ptr<X11Connection> Open(const char* helper = "a helper of the program");
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* display() const { return display_; }
    ::Window root() const { return root_; }
    int fd() const { return ConnectionNumber(display_); }
    // The connection broke: every request answers at once with nothing, no event comes.
    bool Broken() const { return helper_.broken.load(); }

    ::Atom Intern(const char* name);

    // Waits until the server handled every request so far and returns the first error code they
    // caused since the last call (0 when none); the record is cleared.
    int TakeError();

  private:
    X11Connection(Display* display, const char* helper);
    Display* display_;
    HelperDisplay helper_;
    ::Window root_;
    std::unique_ptr<XErrorTrap> errors_;
};

// A property's items (format 32: one long per item; 8: the bytes); empty when the window or the
// property is missing or of another type. `type` 0 (AnyPropertyType) accepts any type.
std::vector<unsigned long> ReadCardinals(X11Connection& x, ::Window window, ::Atom property,
                                         ::Atom type);
std::string ReadBytes(X11Connection& x, ::Window window, ::Atom property, ::Atom type);

// The client window (the one with WM_STATE) that `window` is or holds: itself when it has
// WM_STATE, else the first such window found below it (a window manager's frame holds its client
// a level or two down); 0 when none.
::Window FindClientWindow(X11Connection& x, ::Window window);

// The top-level client window that holds `window`, going up to the root first (a focus window
// may be a child of the client); 0 when none.
::Window ClientWindowHolding(X11Connection& x, ::Window window);

// Sends a 32-bit client message about `window` to the root window, as the EWMH asks of requests
// to the window manager, and flushes it. Any Xlib display will do (the window kit's as well).
void SendRootMessage(Display* display, ::Window window, ::Atom type, long d0, long d1 = 0,
                     long d2 = 0, long d3 = 0, long d4 = 0);

}  // namespace tolvane::x11
