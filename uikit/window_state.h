// Window states the program changes on its own windows, without re-creating them: keeping a
// window above the others (the window manager's "above" state, changed in place on a shown
// window), the look of a window that lives in the tray (no taskbar button, no minimise button),
// and whether the window that has the keyboard focus now is one of the program's own.
//
// Not thread-safe: UI thread only.
#pragma once

class QSize;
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

// Gives `window` the size `size`, bounded by the area the screen under the pointer (else the
// first screen) leaves to windows: a size kept from a larger screen, or from a smaller scale,
// never opens the window past the screen's edges.
void ResizeWithinScreen(QWidget* window, QSize size);

// Whether the size `window` has now can be the user's own choice, as far as the window tells:
// not while it is hidden, minimised, maximised or full screen, nor while it fills the whole
// width or height its screen leaves to windows (a tiling window manager's share, or a screen
// smaller than the window).
bool SizeMayBeTheUsers(const QWidget& window);

}  // namespace tolvane
