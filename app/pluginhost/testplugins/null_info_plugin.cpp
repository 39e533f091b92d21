// A plug-in whose GetPlugInfo subscribes to the search event through the bare resolver and then
// reports no information; its subscription must still be served.
#include "sdk/plugin_protocol.h"

namespace {

tolvane::HostResolver g_resolver = nullptr;
constexpr char16_t kMark[] = u"{fixture-null}";

extern "C" int32_t OnSearch(void*, int32_t serial, const char16_t*) {
    const auto add = reinterpret_cast<tolvane::AddResultRowFunction>(
        g_resolver(kMark, static_cast<int32_t>(tolvane::HostApiId::AddResultRow)));
    add(serial, kMark, u"null-row", 1, 0, nullptr, 0, 0, u"from null", nullptr, nullptr, nullptr,
        nullptr, nullptr);
    return 0;
}

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    g_resolver = resolver;
    const auto subscribe = reinterpret_cast<tolvane::SubscribeEventFunction>(
        resolver(kMark, static_cast<int32_t>(tolvane::HostApiId::SubscribeEvent)));
    subscribe(kMark, tolvane::HostEventSearch, reinterpret_cast<tolvane::HostEventCallback>(OnSearch),
              nullptr);
    return nullptr;
}
