// The plug-in side of the host protocol: what every plug-in library carries to register with
// Tolvane. A plug-in's GetPlugInfo export calls InitSdk with the resolver it was given, registers
// the events it wants with RegisterSdkEvent (or RegisterAllSdkEvents), binds its handlers in
// PluginEvents (plugin_events.h) and returns the PluginInfo that InitSdk returned.
//
//     TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver r) {
//         const tolvane::PluginInfo* info = tolvane::InitSdk(r, u"{mark}", u"Name", u"What");
//         if (info) tolvane::RegisterAllSdkEvents();
//         return info;
//     }
//
// SdkState is written by InitSdk (on the host's UI thread, before any event can arrive) and read
// afterwards by every thread without a lock. Each library has its own SdkState.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/plugin_protocol.h"

namespace tolvane {

struct SdkStateData {
    HostResolver resolver = nullptr;
    std::u16string mark;  // empty until InitSdk succeeded: the SDK is not initialised
    std::u16string name;
    std::u16string description;
    // The plug-in icon. A plug-in may fill it when its library loads; InitSdk registers these
    // bytes when it is given no icon of its own.
    std::vector<uint8_t> icon;
    // The caption of the SDK's own message boxes when an event is registered too early.
    std::u16string title;
    PluginInfo info{};

    // Host functions InitSdk keeps (null when the host did not give them).
    SubscribeEventFunction subscribe = nullptr;
    CompileQueryFunction compileQuery = nullptr;
    MatchQueryFunction matchQuery = nullptr;
    ReleaseQueryFunction releaseQuery = nullptr;
    GetQueryGroupTextFunction groupText = nullptr;
    MatchTextUtf16Function matchText = nullptr;
};
extern SdkStateData SdkState;

// Registers the plug-in. An empty mark shows "唯一标记不能为空!" (captioned with the name) and
// returns null, storing nothing. Otherwise it keeps the resolver and the mark, asks the resolver
// for 200, 201, 202, 300, 400, 402, 401, 403 and 404 in this order (keeping those the SDK calls),
// keeps the icon (or the icon bytes already in SdkState when none is given), the name and the
// description, and returns SdkState.info filled from them. Calling it again replaces every field.
const PluginInfo* InitSdk(HostResolver resolver, std::u16string_view mark, std::u16string_view name,
                          std::u16string_view description, std::span<const uint8_t> icon = {});

// Subscribes a forwarder (ForwardSearch, ...) for an event type with the plug-in's mark and
// PluginEvents as user data. 1 when the host accepted it; 0 with a message box before InitSdk or
// when the host gave no SubscribeEvent, and 0 when the host refused.
int32_t RegisterSdkEvent(int32_t type, HostEventCallback forwarder);
template <class Callback>
int32_t RegisterSdkEvent(int32_t type, Callback* forwarder) {
    return RegisterSdkEvent(type, reinterpret_cast<HostEventCallback>(forwarder));
}

// Registers all seven forwarders in the order 1, 4, 2, 3, 6, 7, 5; the number accepted.
int32_t RegisterAllSdkEvents();

// The host function of an id through the kept resolver; null before InitSdk or when the host
// does not know the id (the host then shows a modal error box first, and the caller waits until
// the user closed it). ResolveHostAs gives it the type the protocol's list pairs with the id.
HostFunction ResolveHost(HostApiId id);
template <HostApiId id>
HostFunctionType<id> ResolveHostAs() {
    return reinterpret_cast<HostFunctionType<id>>(ResolveHost(id));
}

}  // namespace tolvane
