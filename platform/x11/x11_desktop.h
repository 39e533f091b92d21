// X11Desktop: the desktop's windows as this program acts on them, over a connection of its own to
// the X display. Windows are named by their client window (the top-level window the program
// made, the one with WM_STATE), which is also what _NET_ACTIVE_WINDOW names:
//   - which client window is under the pointer, which one is active, which local process owns
//     one (the X server's own record, checked against what the window says: window_owner.h);
//   - asking the window manager to activate a window (a _NET_ACTIVE_WINDOW request with the
//     source of a user's action, which focus-stealing prevention lets through), to keep it above
//     the others (_NET_WM_STATE_ABOVE), and reading or changing its title (_NET_WM_NAME and
//     WM_NAME);
//   - synthetic key chords through XTest, which reach whatever window has the focus: callers
//     confirm the target is active first; the keys that paste in a window (paste_keys.h);
//   - copying the focused window's selection: Ctrl+C (a terminal's own keys), then waiting for the
//     clipboard's owner to change (XFixes) and reading the clipboard's text.
// Without a window manager, activation falls back to raising the window and giving it the focus,
// and the active window is the one with the input focus.
//
// Thread-safe: any thread may call any method; calls share one connection under a lock, except a
// copy, which opens a connection of its own so that its wait holds nobody up. Not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/x11/paste_keys.h"

namespace tolvane {

namespace x11 {
class X11Connection;
}

using X11WindowId = uint64_t;  // an X window id; 0 = none

class X11Desktop {
  public:
    // Connects to the display named by DISPLAY; null when there is none.
    static std::unique_ptr<X11Desktop> Open();
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // The client window under the pointer; 0 over the desktop's background or no client.
    X11WindowId ClientWindowAtPointer();
    // The client window that `window` is, holds (a frame) or lies in (a child); 0 when none.
    X11WindowId ClientWindowOf(X11WindowId window);
    // The active client window; 0 when none is.
    X11WindowId ActiveWindow();
    // The local process that owns the window (WindowOwnerProcess); 0 when it cannot be known.
    int64_t WindowProcessId(X11WindowId window);

    // Asks for the window to be brought to the front and given the focus (deiconified when
    // needed). Whether it happened shows in ActiveWindow later.
    void RequestActivation(X11WindowId window);
    // Keeps the window above the others, or stops; false when the window does not exist.
    bool SetKeepAbove(X11WindowId window, bool above);
    bool IsKeptAbove(X11WindowId window);
    // The window's title (_NET_WM_NAME, else WM_NAME); empty when it has none.
    std::u16string WindowTitle(X11WindowId window);
    // Sets both title properties; false when the window does not exist.
    bool SetWindowTitle(X11WindowId window, std::u16string_view title);

    // Ctrl + a letter (a-z) through XTest to the focused window; false when the keys could not
    // be sent (no XTest, no key for the letter in the keyboard map).
    bool SendControlKey(char letter);
    // The keys that paste in the window, by its WM_CLASS (paste_keys.h); Ctrl+V when it has none.
    PasteChord PasteChordOf(X11WindowId window);
    // Those keys through XTest to the focused window; false when they could not be sent.
    bool SendPasteChord(PasteChord keys);

    // Sends Ctrl+C (or a terminal's Ctrl+Shift+C) and waits at most timeoutMs for the clipboard
    // to get a new owner, then reads its text within what is left of that time; for ReadPrimary
    // sends nothing and reads the PRIMARY selection's text. True and the text when it happened.
    bool CopySelection(CopyChord keys, int32_t timeoutMs, std::u16string& text);

  private:
    explicit X11Desktop(std::unique_ptr<x11::X11Connection> connection);
    // Whether the server's process ids are ours (asked once); under lock_.
    bool ServerNumbersAsWeDo();
    std::mutex lock_;
    std::unique_ptr<x11::X11Connection> x_;
    std::optional<bool> serverNumbersAsWeDo_;
};

}  // namespace tolvane
