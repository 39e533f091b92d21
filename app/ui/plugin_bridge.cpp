#include "app/ui/plugin_bridge.h"

namespace tolvane {

// The plug-in host wires itself in here; without it, the window runs without plug-ins.

void PluginBridge::RegisterHostSdk() {}

void PluginBridge::InstallWindowServices(Application&) {}

void PluginBridge::LoadPlugins(Application&, std::u16string_view) {}

void PluginBridge::UnloadPlugins(Application&) {}

void PluginBridge::DispatchSearchEvent(int32_t, std::u16string_view) {}

void PluginBridge::MergeExtraRowsIntoResults() {}

int32_t PluginBridge::FindTopPriorityRow() {
    return -1;
}

void PluginBridge::OpenResultAt(Application&, int32_t) {}

void PluginBridge::NotifyRowSelected(Application&, int32_t) {}

QString PluginBridge::GetExtraRowTemplate(int32_t) {
    return {};
}

void PluginBridge::FillExtraRowItem(int32_t, int32_t, ListItem&) {}

}  // namespace tolvane
