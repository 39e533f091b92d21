#include "app/pluginhost/host_api.h"

#include <string>

#include "app/pluginhost/query_services.h"
#include "app/pluginhost/result_rows.h"
#include "app/pluginhost/row_services.h"
#include "app/pluginhost/source_services.h"
#include "app/pluginhost/subscriptions.h"
#include "app/pluginhost/ui_services.h"
#include "platform/message_box.h"

namespace tolvane {
namespace {

// Each host function is checked against the type its number promises plug-ins.
template <class Expected, class Actual>
HostFunction As(Actual* function) {
    static_assert(std::is_same_v<Expected, Actual*>, "host function of the wrong type");
    return reinterpret_cast<HostFunction>(function);
}

// One case per entry of the protocol's list: the host's function of the same name.
HostFunction HostFunctionOf(int32_t id) {
    switch (static_cast<HostApiId>(id)) {
#define TOLVANE_HOST_FUNCTION(name, number, result, parameters) \
    case HostApiId::name: return As<name##Function>(name);
#include "sdk/host_functions.def"
    }
    return nullptr;
}

}  // namespace

extern "C" HostFunction ResolveHostApi(const char16_t* mark, int32_t id, ...) {
    if (HostFunction function = HostFunctionOf(id)) return function;
    std::u16string text = u"通信过程发生错误!,可能是插件的SDK版本过低!,插件唯一标记:[";
    if (mark != nullptr) text += mark;
    text += u"]";
    ShowMessageBox(u"信息:", std::move(text), MessageIcon::Error);
    return nullptr;
}

}  // namespace tolvane
