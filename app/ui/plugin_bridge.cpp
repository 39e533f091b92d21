/*
 * Forwards each window call site to the plug-in host's free functions of the same names, with only
 * small changes on the way: a view is copied into an owned string, the current query serial is
 * added when a row is selected, and template lookups are guarded. Start-up runs in this order:
 * register the SDK, install the window services, connect the engine, then load the plug-ins.
 * Unloading undoes these steps, and the host window is dropped last.
 */
#include "app/ui/plugin_bridge.h"

#include <memory>

#include "app/core/query_globals.h"
#include "app/results/extra_rows.h"
#include "app/pluginhost/plugin_host.h"
#include "app/results/result_list.h"
#include "app/pluginhost/result_rows.h"
#include "app/pluginhost/row_events.h"
#include "app/ui/application.h"
#include "app/ui/window_services.h"

namespace tolvane {

void PluginBridge::RegisterHostSdk() {
    InitHostSdk();
}

void PluginBridge::InstallWindowServices(Application& app) {
    SetHostWindow(std::make_shared<WindowServices>(app));
}

void PluginBridge::LoadPlugins(Application& app, std::u16string_view folder) {
    // The host is connected to the engine before any plug-in is loaded, so the engine is in place
    // when they load.
    ConnectPluginHost(&app.Engine);
    app.Plugins.LoadPlugins(folder);
}

void PluginBridge::UnloadPlugins(Application& app) {
    // Plug-ins are unloaded while the host is still connected and the window services are still
    // set; only after that are both dropped.
    app.Plugins.UnloadPlugins();
    DisconnectPluginHost();
    SetHostWindow(nullptr);
}

void PluginBridge::DispatchSearchEvent(int32_t serial, std::u16string_view text) {
    // The host's dispatch takes an owned std::u16string, so the view is copied here.
    tolvane::DispatchSearchEvent(serial, std::u16string(text));
}

void PluginBridge::MergeExtraRowsIntoResults() {
    tolvane::MergeExtraRowsIntoResults();
}

int32_t PluginBridge::FindTopPriorityRow() {
    return tolvane::FindTopPriorityRow();
}

void PluginBridge::OpenResultRow(Application&, int32_t id, int32_t serial) {
    tolvane::OpenResultRow(id, serial);
}

void PluginBridge::DispatchContextMenu(int32_t serial, void* menu) {
    tolvane::DispatchContextMenu(serial, menu);
}

void PluginBridge::NotifyRowSelected(Application&, int32_t id) {
    // kNoResultId is filtered out here, so the host only hears of real ids, each paired with the
    // current query serial.
    if (id != kNoResultId) tolvane::NotifyRowSelected(id, QuerySerial.load());
}

QString PluginBridge::GetExtraRowTemplate(int32_t id) {
    ExtraRow row;
    // A non-negative id is a file record and never has a template. A negative id names an extra
    // row, and a failed lookup (0) also returns empty.
    if (id >= 0 || GetExtraRow(ExtraRowIndex(id), row) == 0) return {};
    // A layout that does not load leaves the row a standard one (and is tried again next time).
    if (tolvane::GetExtraRowTemplate(ExtraRowIndex(id)) == nullptr) return {};
    // The template text is taken from the row read above, not from the host's answer, which only
    // has to be non-null.
    return QString::fromStdU16String(row.template_);
}

void PluginBridge::FillExtraRowItem(int32_t serial, int32_t id, ListItem& item) {
    tolvane::FillExtraRowItem(serial, id, &item);
}

}  // namespace tolvane
