// DesktopSession: what the middle-button activation asks of the desktop, beyond what the plug-in
// host asks (DesktopWindows: the active window, activation, keys, copying a selection): which
// process owns a window and which program that process is. The program installs the X11 one at
// start-up (OpenX11DesktopSession); tests install fakes.
//
// Thread-safe: every method may be called from any thread. Installing is thread-safe too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/pluginhost/desktop_windows.h"

namespace tolvane {

class DesktopSession : public DesktopWindows {
  public:
    // The local process that owns the window as the X server knows it, where what the window
    // says of itself agrees (platform/x11/window_owner.h); 0 when it cannot be known.
    virtual int64_t WindowProcessId(intptr_t window) = 0;
    // The process's executable path (a Wine program's Windows executable); empty when unknown.
    virtual std::u16string ProcessImagePath(int64_t processId) = 0;
};

// Installs the session (null removes it), also as the plug-in host's DesktopWindows.
void InstallDesktopSession(std::shared_ptr<DesktopSession> session);
// The installed session, or null.
std::shared_ptr<DesktopSession> CurrentDesktopSession();

// The session of the X display DISPLAY names; null when there is none.
std::shared_ptr<DesktopSession> OpenX11DesktopSession();

}  // namespace tolvane
