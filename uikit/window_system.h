// The window system's own ends, made the program's. Qt ends the process on its own in two
// places: a platform it cannot open at start (no plug-in for it, a display it cannot reach)
// aborts with a core dump, and Qt's Wayland platform, when the compositor's connection breaks,
// ends the process at once (_exit) after saying so, before the program could stop its threads
// and save. Both say so first through Qt's messages, and there the program takes over.
//
// Thread-safe: Qt's messages come on any thread.
#pragma once

namespace tolvane {

// The exit status of a start that could not open the window system: the X display refused or
// absent, no display named at all, no Qt platform that could start. Nothing was saved or
// changed; the program can be started again once the display is there.
inline constexpr int kNoWindowSystemExitCode = 5;

// Installs, once, Qt's message handler (it hands every message on to the one before it): until
// WindowSystemOpened, a fatal message of Qt's ends the process with kNoWindowSystemExitCode and a
// plain line on the error output (no abort, no core dump); after it, the Wayland platform's word
// of a broken connection is the display's loss (ReportDisplayLost, platform/x11/display_loss.h):
// the program ends in order, as for a lost X display. Call before the QApplication is made.
void WatchWindowSystemMessages();

// The window system is open (the QApplication exists).
void WindowSystemOpened();

}  // namespace tolvane
