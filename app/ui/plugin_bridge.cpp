#include "app/ui/plugin_bridge.h"

#include "app/pluginhost/extra_rows.h"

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

QString PluginBridge::GetExtraRowTemplate(int32_t id) {
    ExtraRow row;
    if (id >= 0 || GetExtraRow(ExtraRowIndex(id), row) == 0 || row.removed != 0) return {};
    return QString::fromStdU16String(row.template_);
}

void PluginBridge::FillExtraRowItem(int32_t, int32_t, ListItem&) {}

}  // namespace tolvane
