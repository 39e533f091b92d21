#include "app/ui/plugin_bridge.h"

#include "app/core/query_globals.h"
#include "app/index/file_table.h"
#include "app/index/record_path.h"
#include "app/pluginhost/extra_rows.h"
#include "app/pluginhost/result_list.h"
#include "app/pluginhost/row_events.h"
#include "app/ui/shell_helpers.h"
#include "platform/message_box.h"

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

void PluginBridge::OpenResultAt(Application& app, int32_t position) {
    const int32_t id = GetVisibleIdAt(position);
    if (id != kNoResultId) OpenResultRow(app, id, QuerySerial.load());
}

void PluginBridge::OpenResultRow(Application&, int32_t id, int32_t) {
    // Without the host only file rows can be opened.
    if (id < 0) return;
    BoostRecordPriority(id);
    std::u16string error;
    if (!OpenWithShell(GetRecordPath(id), u"", u"", error)) ShowMessageBox(u"打开失败:", error);
}

void PluginBridge::DispatchContextMenu(int32_t serial, void* menu) {
    tolvane::DispatchContextMenu(serial, menu);
}

void PluginBridge::NotifyRowSelected(Application&, int32_t) {}

QString PluginBridge::GetExtraRowTemplate(int32_t id) {
    ExtraRow row;
    if (id >= 0 || GetExtraRow(ExtraRowIndex(id), row) == 0 || row.removed != 0) return {};
    return QString::fromStdU16String(row.template_);
}

void PluginBridge::FillExtraRowItem(int32_t, int32_t, ListItem&) {}

}  // namespace tolvane
