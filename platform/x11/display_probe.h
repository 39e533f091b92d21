// Opening an X display before the window system does: Qt, given a display it cannot open (no
// server there, a server that refuses this user, a name that is no display), aborts the process
// with a core dump. The program asks first, and ends with a plain word on why.
//
// Thread-safe; opens and closes a connection of its own.
#pragma once

#include <memory>
#include <string>

namespace tolvane {

// Opens a connection to the X display `name` (DISPLAY's form: [host]:number[.screen]); it closes
// when the last copy of the result goes. Hold it until the window system has its own connection:
// a server started without -noreset resets when its last client leaves, and refuses connections
// meanwhile. Null where the display does not take this process, with `why` saying in plain
// English what stood in the way: no server listening there (with the system's cause), a server
// that refused the connection (its access control), a name that is not a display's, a screen the
// server does not have.
std::shared_ptr<void> OpenXDisplay(const std::string& name, std::string& why);

}  // namespace tolvane
