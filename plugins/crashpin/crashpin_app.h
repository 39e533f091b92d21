// The plug-in library's entry: its application object, its registration with the host (two
// process rows offered while the source program is the 火山 IDE) and its icon.
//
// The host calls GetPlugInfo on its UI thread, once, before any event; the application object
// lives from that call until the library is unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "sdk/plugin_events.h"
#include "sdk/plugin_protocol.h"

namespace tolvane::crashpin {

// The plug-in icon: a 64 x 64 PNG with alpha, part of the library's read-only data.
std::span<const uint8_t> CrashPinIcon();

// The application object: the receiver through which the row-opened event reaches the
// command. Exactly one exists (Instance). Not copyable.
class CrashLocatePlugin {
  public:
    static CrashLocatePlugin& Instance();

    CrashLocatePlugin(const CrashLocatePlugin&) = delete;
    CrashLocatePlugin& operator=(const CrashLocatePlugin&) = delete;
    // Waits for a command still running, so the library is never unloaded under it.
    ~CrashLocatePlugin();

  private:
    CrashLocatePlugin();
    // Binds the row-opened event to the command; 1.
    int32_t WireAppEvents();

    std::shared_ptr<EventReceiver> receiver_;
};

// Registers the plug-in, its seven event subscriptions and its two process rows; the PluginInfo
// the SDK filled (null when the SDK refused the registration).
const PluginInfo* BuildPlugInfo(HostResolver resolver);

}  // namespace tolvane::crashpin

// The library's only export: BuildPlugInfo with the host's resolver.
TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver);
