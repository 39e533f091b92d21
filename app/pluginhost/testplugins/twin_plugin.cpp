// Two plug-ins built from this file report the same mark; each adds a row keyed by its own name
// (TWIN_KEY) to every search it hears of. Only the first one loaded gets the subscription.
#include "sdk/plugin_events.h"
#include "sdk/sdk.h"
#include "sdk/sdk_calls.h"

namespace {

int g_object;
std::shared_ptr<tolvane::EventReceiver> g_receiver = tolvane::EventReceiver::Create(&g_object);

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    const tolvane::PluginInfo* info =
        tolvane::InitSdk(resolver, u"{fixture-twin}", TWIN_KEY, u"One of two with one mark");
    tolvane::RegisterSdkEvent(tolvane::HostEventSearch, tolvane::ForwardSearch);
    tolvane::PluginEvents.search.Bind(
        g_receiver, [](void*, void*, int32_t, int32_t serial, const std::u16string&) {
            tolvane::AddResultItem(serial, TWIN_KEY, 1, {}, 0, TWIN_KEY, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
            return 0;
        });
    return info;
}
