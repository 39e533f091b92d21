// The source window on the X display: its keep-above state (_NET_WM_STATE_ABOVE, asked of the
// window manager) and its title (_NET_WM_NAME and WM_NAME). Each call opens an XCB connection to
// the display named by DISPLAY for its own use; without a display every call fails.
//
// XCB, not the program's Xlib desktop services (platform/x11): those install Xlib's error handler,
// which is one per process; a plug-in's copy would leave it pointing into the plug-in's code after
// the library is unloaded. XCB reports errors with each reply and installs nothing.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::procops::SourceWindows {

// False for no window, no display or a window that is not kept above.
bool IsKeptAbove(uint64_t window);
// Asks the window manager to keep the window above the others or to stop; false when the window
// or the display is missing.
bool SetKeepAbove(uint64_t window, bool above);
// The title; empty when there is none.
std::u16string WindowTitle(uint64_t window);
// Sets the title; false when the window or the display is missing.
bool SetWindowTitle(uint64_t window, std::u16string_view title);

}  // namespace tolvane::procops::SourceWindows
