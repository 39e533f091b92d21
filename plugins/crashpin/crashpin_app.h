// The crash-locating plug-in's application object, its registration with the host (two process
// rows offered while the source program is the 火山 IDE) and its icon. The entry in plugin/ makes
// the one application object when the host calls GetPlugInfo (on its UI thread, once, before any
// event); it lives until the library is unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "plugins/crashpin/crash_locate_command.h"
#include "plugins/crashpin/crashpin_host.h"
#include "sdk/plugin_events.h"
#include "sdk/plugin_protocol.h"

namespace tolvane::crashpin {

// The plug-in icon: a 64 x 64 PNG with alpha, part of the library's read-only data.
std::span<const uint8_t> CrashPinIcon();

// The application object: binds the row-opened event of the SDK's event table to the command
// (which reaches the host through `host`) while it lives. Not copyable.
class CrashLocatePlugin {
  public:
    explicit CrashLocatePlugin(CrashPinHost& host);
    CrashLocatePlugin(const CrashLocatePlugin&) = delete;
    CrashLocatePlugin& operator=(const CrashLocatePlugin&) = delete;
    // Unbinds the event and waits for a command still running, so the library is never unloaded
    // under it.
    ~CrashLocatePlugin();

    // True while a command started from an opened row has not ended.
    bool CommandRunning() const { return command_.Running(); }

  private:
    // Binds the row-opened event to the command; 1.
    int32_t WireAppEvents();

    CrashLocateCommand command_;
    std::shared_ptr<EventReceiver> receiver_;
};

// Registers the plug-in, its seven event subscriptions and its two process rows; the PluginInfo
// the SDK filled (null when the SDK refused the registration).
const PluginInfo* BuildPlugInfo(HostResolver resolver);

}  // namespace tolvane::crashpin
