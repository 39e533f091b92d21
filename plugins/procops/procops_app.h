// The source-process operations plug-in's application object, its registration with the host
// (four process rows shown for every source program) and its row images. The entry in plugin/
// makes the one application object when the host calls GetPlugInfo (on its UI thread, once,
// before any event); it lives until the library is unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "plugins/procops/procops_host.h"
#include "sdk/plugin_events.h"
#include "sdk/plugin_protocol.h"

namespace tolvane::procops {

// The images of the four rows, in row order (keep on top, terminate, reveal, retitle): 32 x 32
// PNGs with alpha, part of the library's read-only data. The last one is also the plug-in icon.
std::span<const uint8_t> RowImage(int row);

// The application object: binds the row-opened event of the SDK's event table to the actions
// (which reach the host through `host`) while it lives. Not copyable.
class ProcessOpsPlugin {
  public:
    explicit ProcessOpsPlugin(ProcOpsHost& host);
    ProcessOpsPlugin(const ProcessOpsPlugin&) = delete;
    ProcessOpsPlugin& operator=(const ProcessOpsPlugin&) = delete;
    // Unbinds the event and waits for an action still running, so the library is never unloaded
    // under it.
    ~ProcessOpsPlugin();

  private:
    // Binds the row-opened event to OnProcOpsExecute; 1.
    int32_t WireAppEvents();

    ProcOpsHost& host_;
    std::shared_ptr<EventReceiver> receiver_;
};

// Registers the plug-in, its seven event subscriptions and its four process rows; the PluginInfo
// the SDK filled (null when the SDK refused the registration).
const PluginInfo* BuildPlugInfo(HostResolver resolver);

}  // namespace tolvane::procops
