// The desktop's windows as the host's source-window services use them (host functions 805-807):
// which window is in front, asking for another one to come to the front, and synthetic keys.
// The program installs the X11 implementation at start-up with SetDesktopWindows; tests install
// fakes, which also replace the clock the waits are measured on.
//
// Thread-safe: every method may be called from any thread, also while another thread calls one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tolvane {

class DesktopWindows {
  public:
    virtual ~DesktopWindows() = default;

    // The active top-level window (X11 window id); 0 when none is.
    virtual intptr_t ForegroundWindow() = 0;

    // Asks the window manager to bring the window to the front and give it the focus; whether it
    // did shows in ForegroundWindow later.
    virtual void RequestActivation(intptr_t window) = 0;

    // Sends the keys that paste the clipboard in `window`, which has the focus: Ctrl+V, or a
    // terminal's own paste keys; false when the keys could not be sent.
    virtual bool SendPasteKeys(intptr_t window) = 0;

    // Copies the selection of `window`, which has the focus, the way that window copies (Ctrl+C,
    // a terminal's own keys or its selection as it stands) and waits at most timeoutMs for the
    // clipboard to change; true and the text when it did, false when it did not in time.
    virtual bool CopyFocusedSelection(intptr_t window, int32_t timeoutMs, std::u16string& text) = 0;

    // The millisecond clock the waits are measured on, and a pause of that clock.
    virtual uint64_t Tick();
    virtual void Pause(int32_t milliseconds);
};

// Installs the services (null removes them); returns the previous ones.
std::shared_ptr<DesktopWindows> SetDesktopWindows(std::shared_ptr<DesktopWindows> windows);
// The installed services, or null.
std::shared_ptr<DesktopWindows> CurrentDesktopWindows();

}  // namespace tolvane
