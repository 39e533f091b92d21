// The host's resolver: what every plug-in receives in GetPlugInfo. It answers each of the 49 host
// function numbers (HostApiId) with that function. For any other number it shows
// "通信过程发生错误!,可能是插件的SDK版本过低!,插件唯一标记:[<mark>]" (caption "信息:", error
// icon) and answers null once the box is closed. The mark is neither examined nor stored; further
// arguments are ignored. Any thread.
#pragma once

#include <cstdint>

#include "sdk/plugin_protocol.h"

namespace tolvane {

extern "C" HostFunction ResolveHostApi(const char16_t* mark, int32_t id, ...);

}  // namespace tolvane
