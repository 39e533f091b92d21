/*
 * Registers a plug-in with the host. InitSdk copies the mark, name, description and resolver into
 * the library's one SdkState, asks the resolver for host functions in a fixed order, and fills a
 * PluginInfo that points into SdkState's strings. RegisterSdkEvent and ResolveHost then use the
 * kept mark and resolver. Both refuse (0 or null) until InitSdk has stored a non-empty mark.
 */
#include "sdk/sdk.h"

#include "platform/message_box.h"
#include "sdk/plugin_events.h"

namespace tolvane {

SdkStateData SdkState;

namespace {

// Null when InitSdk was given no resolver; otherwise the kept mark goes along, so the host can
// name the caller.
HostFunction Resolve(int32_t id) {
    if (SdkState.resolver == nullptr) return nullptr;
    return SdkState.resolver(SdkState.mark.c_str(), id);
}

template <HostApiId id>
HostFunctionType<id> ResolveKept() {
    return reinterpret_cast<HostFunctionType<id>>(Resolve(static_cast<int32_t>(id)));
}

}  // namespace

const PluginInfo* InitSdk(HostResolver resolver, std::u16string_view mark, std::u16string_view name,
                          std::u16string_view description, std::span<const uint8_t> icon) {
    // Returns before storing anything, so a first call with an empty mark leaves SdkState.mark
    // empty, and every later RegisterSdkEvent or ResolveHost refuses.
    if (mark.empty()) {
        ShowMessageBox(std::u16string(name), u"唯一标记不能为空!", MessageIcon::Error);
        return nullptr;
    }
    SdkState.resolver = resolver;
    SdkState.mark.assign(mark);
    SdkState.name.assign(name);
    SdkState.description.assign(description);

    // The order in which the ids are asked for is part of the protocol: a host that lacks one
    // says so in its error box while the plug-in registers. 200 also carries name and
    // description, which the host ignores.
    if (resolver != nullptr) {
        resolver(SdkState.mark.c_str(), static_cast<int32_t>(HostApiId::MatchTextUtf8),
                 SdkState.name.c_str(), SdkState.description.c_str());
    }
    SdkState.matchText = ResolveKept<HostApiId::MatchTextUtf16>();
    // Asked for only to keep the protocol's order; the SDK never calls it, so its result is
    // dropped, like GetQueryGroupCount below.
    Resolve(static_cast<int32_t>(HostApiId::MatchTextGbk));
    SdkState.subscribe = ResolveKept<HostApiId::SubscribeEvent>();
    SdkState.compileQuery = ResolveKept<HostApiId::CompileQuery>();
    SdkState.matchQuery = ResolveKept<HostApiId::MatchQuery>();
    SdkState.releaseQuery = ResolveKept<HostApiId::ReleaseQuery>();
    Resolve(static_cast<int32_t>(HostApiId::GetQueryGroupCount));
    SdkState.groupText = ResolveKept<HostApiId::GetQueryGroupText>();

    // An empty span keeps any bytes a plug-in put in SdkState.icon beforehand.
    if (!icon.empty()) SdkState.icon.assign(icon.begin(), icon.end());

    PluginInfo& info = SdkState.info;
    info.SDK版本 = kSdkVersion;
    info.插件名称 = SdkState.name.c_str();
    // With no icon, the record gets null with count 0.
    info.图标 = SdkState.icon.empty() ? nullptr : SdkState.icon.data();
    info.图标大小 = static_cast<int32_t>(SdkState.icon.size());
    info.reserved = 0;
    info.简介 = SdkState.description.c_str();
    info.插件唯一标记 = SdkState.mark.c_str();
    return &info;
}

int32_t RegisterSdkEvent(int32_t type, HostEventCallback forwarder) {
    if (SdkState.mark.empty()) {
        ShowMessageBox(SdkState.title, u"注册事件之前,必须先初始化SDK!", MessageIcon::Error);
        return 0;
    }
    if (SdkState.subscribe == nullptr) {
        ShowMessageBox(SdkState.title, u"注册事件之前,必须先初始化SDK!  ---", MessageIcon::Error);
        return 0;
    }
    // PluginEvents is the user data, so each forwarder gets the event table back; any non-zero
    // answer from the host counts as 1.
    return SdkState.subscribe(SdkState.mark.c_str(), type, forwarder, &PluginEvents) != 0 ? 1 : 0;
}

int32_t RegisterAllSdkEvents() {
    // Each registration adds 0 or 1, so the result lies between 0 and 7: one refused event gives
    // 6.
    int32_t accepted = 0;
    accepted += RegisterSdkEvent(HostEventSearch, ForwardSearch);
    accepted += RegisterSdkEvent(HostEventRowOpened, ForwardRowOpened);
    accepted += RegisterSdkEvent(HostEventSettings, ForwardSettings);
    accepted += RegisterSdkEvent(HostEventRowSelected, ForwardRowSelected);
    accepted += RegisterSdkEvent(HostEventContextMenu, ForwardContextMenu);
    accepted += RegisterSdkEvent(HostEventItemCreated, ForwardItemCreated);
    accepted += RegisterSdkEvent(HostEventRowDeleted, ForwardRowDeleted);
    return accepted;
}

HostFunction ResolveHost(HostApiId id) {
    if (SdkState.mark.empty()) return nullptr;
    return Resolve(static_cast<int32_t>(id));
}

}  // namespace tolvane
