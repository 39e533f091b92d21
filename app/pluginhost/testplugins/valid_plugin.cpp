// A well-formed plug-in for the host's tests: registers every event, adds a row to every search,
// an item to every context menu, and records what it received in rows of its own.
#include "sdk/host_calls.h"
#include "sdk/plugin_events.h"
#include "sdk/sdk.h"
#include "sdk/sdk_calls.h"

namespace {

using namespace tolvane;

// Plugin holds this plug-in's state; the rowOpened handler casts its first argument to Plugin and
// counts into opened, so g_receiver is created on g_plugin.
struct Plugin {
    int32_t opened = 0;
};
Plugin g_plugin;
std::shared_ptr<EventReceiver> g_receiver = EventReceiver::Create(&g_plugin);

extern "C" void OnMenuItem() {}

void Bind() {
    PluginEvents.search.Bind(g_receiver, [](void*, void*, int32_t, int32_t serial,
                                            const std::u16string& query) {
        // The row's name is the query with a prefix: a search for "abc" adds the row keyed "row"
        // named "found abc".
        const std::u16string name = u"found " + query;
        AddResultItem(serial, u"row", 1, {}, 0, name.c_str(), u"dir", nullptr, nullptr, u"data",
                      nullptr);
        return 0;
    });
    PluginEvents.contextMenu.Bind(g_receiver, [](void*, void*, int32_t, int32_t, void* menu) {
        host::AddContextMenuItem(menu, OnMenuItem, 0, u"valid item", 0, {});
        return 0;
    });
    PluginEvents.rowOpened.Bind(g_receiver, [](void* object, void*, int32_t, int32_t, int32_t,
                                               const std::u16string& mark,
                                               const std::u16string&, const std::u16string&,
                                               const std::u16string&, void*) {
        // Only rows whose mark equals the mark InitSdk recorded in SdkState count; rows of other
        // plug-ins are ignored.
        if (mark == SdkState.mark) ++static_cast<Plugin*>(object)->opened;
        return 0;
    });
}

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    // Static, so the bytes outlive this call.
    static const uint8_t icon[] = {0x89, 'P', 'N', 'G'};
    const tolvane::PluginInfo* info =
        tolvane::InitSdk(resolver, u"{fixture-valid}", u"Valid fixture", u"Adds one row", icon);
    // Events are registered and bound only when InitSdk gave information; a null info is returned
    // unchanged and the plug-in then hears no events.
    if (info != nullptr) {
        tolvane::RegisterAllSdkEvents();
        Bind();
    }
    return info;
}
