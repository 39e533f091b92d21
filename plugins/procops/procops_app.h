// The source-process operations plug-in's entry: its application object, its registration with
// the host (four process rows shown for every source program) and its row images.
//
// The host calls GetPlugInfo on its UI thread, once, before any event; the application object
// lives from that call until the library is unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "sdk/plugin_events.h"
#include "sdk/plugin_protocol.h"

namespace tolvane::procops {

// The images of the four rows, in row order (keep on top, terminate, reveal, retitle): 32 x 32
// PNGs with alpha, part of the library's read-only data. The last one is also the plug-in icon.
std::span<const uint8_t> RowImage(int row);

// The application object: the receiver through which the row-opened event reaches the actions.
// Exactly one exists (Instance). Not copyable.
class ProcessOpsPlugin {
  public:
    static ProcessOpsPlugin& Instance();

    ProcessOpsPlugin(const ProcessOpsPlugin&) = delete;
    ProcessOpsPlugin& operator=(const ProcessOpsPlugin&) = delete;
    // Waits for an action still running, so the library is never unloaded under it.
    ~ProcessOpsPlugin();

  private:
    ProcessOpsPlugin();
    // Binds the row-opened event to OnProcOpsExecute; 1.
    int32_t WireAppEvents();

    std::shared_ptr<EventReceiver> receiver_;
};

// Registers the plug-in, its seven event subscriptions and its four process rows; the PluginInfo
// the SDK filled (null when the SDK refused the registration).
const PluginInfo* BuildPlugInfo(HostResolver resolver);

}  // namespace tolvane::procops

// The library's only export: BuildPlugInfo with the host's resolver.
TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver);
