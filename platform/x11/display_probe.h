// Opening an X display before the window system does: Qt, given a display it cannot open (no
// server there, a server that refuses this user, a name that is no display), aborts the process
// with a core dump. The program asks first, and ends with a plain word on why.
//
// Thread-safe; opens and closes a connection of its own.
#pragma once

#include <string>

namespace tolvane {

// Whether the X display `name` (DISPLAY's form: [host]:number[.screen]) accepts a connection of
// this process. False with `why` saying, in plain English, what stood in the way: no server
// listening there (with the system's cause), a server that refused the connection (its access
// control), a name that is not a display's, a screen the server does not have.
bool ProbeXDisplay(const std::string& name, std::string& why);

}  // namespace tolvane
