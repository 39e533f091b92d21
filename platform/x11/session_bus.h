// The D-Bus session bus, as the program may use it. Where the session names no bus, libdbus (on
// which Qt's D-Bus module runs) would start one of its own at the first connection
// ("autolaunch": dbus-launch with a dbus-daemon tied to the X display), which outlives the
// program and leaves ~/.dbus/session-bus/ and $XDG_RUNTIME_DIR/dbus-1 behind. The program never
// starts a bus: without one, what it would do over D-Bus (showing a file selected in the file
// manager, a tray reached over D-Bus, the accessibility bridge) is unavailable, and it says so.
//
// Call LeaveNoSessionBusToStart before the QApplication exists (the accessibility bridge connects
// while it is made), and SettleSessionBus once it exists. UI thread only, once each.
#pragma once

namespace tolvane {

// Whether the session names a bus: DBUS_SESSION_BUS_ADDRESS set, or the user's bus socket at
// $XDG_RUNTIME_DIR/bus (where libdbus looks next). Where it names none, every connection of this
// process to the session bus fails at once from here on instead of starting a bus, a line on
// the error output says what is unavailable, and the result is false.
bool LeaveNoSessionBusToStart();

// Where there is no bus: makes Qt's connection to the session bus, which it keeps for the life of
// the process (its failure is what every later use meets), and gives the programs this one
// starts the environment it was given.
void SettleSessionBus();

}  // namespace tolvane
