// The smallest useful plug-in: every search gets one row that repeats the text searched for,
// and opening that row says so in a notification. Built outside the tree (CMakeLists.txt here).
#include <memory>
#include <string>

#include "sdk/host_calls.h"
#include "sdk/plugin_events.h"
#include "sdk/sdk.h"

namespace {

using namespace tolvane;

struct Hello {};
Hello g_hello;
// The plug-in's handlers are bound through a receiver that lives as long as the library.
std::shared_ptr<EventReceiver> g_receiver = EventReceiver::Create(&g_hello);

void Bind() {
    PluginEvents.search.Bind(g_receiver, [](void*, void*, int32_t, int32_t serial,
                                            const std::u16string& query) {
        const std::u16string name = u"你好, " + query;
        // A new row (replace 0) after the plug-in's other rows (append 1); the serial ties it to
        // this search, so it is refused once a newer search has begun.
        host::AddResultRow(serial, SdkState.mark.c_str(), u"hello", 1, 0, {}, 0, name.c_str(),
                           u"hello.so", nullptr, nullptr, query.c_str(), nullptr);
        return 0;
    });
    PluginEvents.rowOpened.Bind(g_receiver, [](void*, void*, int32_t, int32_t, int32_t,
                                               const std::u16string& mark,
                                               const std::u16string&, const std::u16string& data,
                                               const std::u16string&, void*) {
        if (mark != SdkState.mark) return 0;  // every plug-in hears of every opened row
        const std::u16string text = u"你打开了 " + data;
        host::PostNotification(1, u"hello", text.c_str(), 1, nullptr, nullptr, 1, 1);
        return 0;
    });
}

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    const tolvane::PluginInfo* info =
        tolvane::InitSdk(resolver, u"{hello-example}", u"Hello", u"Repeats the search text");
    if (info != nullptr) {
        tolvane::RegisterAllSdkEvents();
        Bind();
    }
    return info;
}
