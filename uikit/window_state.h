// Window states the program changes on its own windows, without re-creating them: keeping a
// window above the others (the window manager's "above" state, changed in place on a shown
// window), the look of a window that lives in the tray (no taskbar button, no minimise button),
// and whether the window that has the keyboard focus now is one of the program's own.
//
// Not thread-safe: UI thread only.
#pragma once

class QWidget;

namespace tolvane {

// Keeps `window` above other windows, or stops doing so (on X11 the window manager's "above"
// state, asked for in place).
void SetKeepAbove(QWidget* window, bool above);

// Gives a window that is not shown yet no taskbar button (on X11, the window manager states
// "skip taskbar" and "skip pager", set again before every showing) and no minimise button.
void SetTrayWindowStyle(QWidget* window);

// True when the active window, an open popup menu or a modal dialog belongs to this program.
bool ForegroundIsOwnWindow();

// Shows the window (restoring it when minimised), raises it and asks for the focus.
void ShowAndActivate(QWidget* window);

}  // namespace tolvane
