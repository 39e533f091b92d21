// Window manager states (_NET_WM_STATE) of a client window, on any Xlib display connection (this
// program's own, or the window kit's for its own windows).
//
// Includes Xlib: include it after every Qt header of a file (Xlib's macros None, Bool, Status...
// break Qt's headers).
// Not thread-safe: the display's one user at a time.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <initializer_list>

namespace tolvane::x11 {

// The EWMH source of a request: an application's own, or made for the user (pagers, tools).
inline constexpr long kSourceApplication = 1;
inline constexpr long kSourceUser = 2;

// Adds (or removes) states of a window. A mapped window asks the window manager (a client message
// to the root window, as the EWMH says); on a window not mapped now the states are written into
// its property, which the window manager reads when the window is mapped (it drops them when a
// window is withdrawn). False when the window does not exist.
bool ChangeNetWmStates(Display* display, ::Window window, bool add,
                       std::initializer_list<const char*> names, long source);

}  // namespace tolvane::x11
