// The file-content search plug-in: one command in the result list's context menu, "搜索TXT内容",
// that opens the content-search window over the selected file rows.
//
// The application object is built when the host first asks for the plug-in's information (after
// every static object of the library, the SDK's event table among them, exists) and goes when the
// library is unloaded, before them; its destructor stops a running search and joins its threads
// before the library's code goes away.
#include <QCoreApplication>

#include "platform/paths.h"
#include "platform/text_codec.h"
#include "plugins/contentscan/sdk_contentscan_host.h"
#include "plugins/contentscan/content_search_window.h"
#include "sdk/host_calls.h"
#include "sdk/plugin_events.h"
#include "sdk/sdk.h"

namespace {

using namespace tolvane;
using namespace tolvane::contentscan;

constexpr char16_t kMark[] = u"D92B203E-83A4-F376-4016-232C8E81069E";
constexpr char16_t kName[] = u"contentscan";
constexpr char16_t kDescription[] = u"提供右键菜单的基础功能..";
constexpr char16_t kMenuCaption[] = u"搜索TXT内容";

class ContentSearchPlugin {
  public:
    ContentSearchPlugin()
        : window_(host_, Utf8ToUtf16(ProgramFolder()) + std::u16string(kSearchWindowLayout)) {
        WireAppEvents();
    }
    ~ContentSearchPlugin() {
        PluginEvents.contextMenu.Bind(nullptr, {});
        receiver_->TearDown();
        window_.Shutdown();
    }
    ContentSearchPlugin(const ContentSearchPlugin&) = delete;
    ContentSearchPlugin& operator=(const ContentSearchPlugin&) = delete;

    ContentSearchWindow& window() { return window_; }

  private:
    // Only the context menu reaches this plug-in; the other host events stay unbound.
    void WireAppEvents() {
        PluginEvents.contextMenu.Bind(receiver_, [](void*, void*, int32_t, int32_t, void* menu) {
            return RegisterMenuCommand(menu);
        });
    }
    static int32_t RegisterMenuCommand(void* menu);

    SdkContentScanHost host_;
    ContentSearchWindow window_;
    std::shared_ptr<EventReceiver> receiver_ = EventReceiver::Create(this);
};

ContentSearchPlugin& App() {
    static ContentSearchPlugin app;
    return app;
}

// The menu command's callback, on the host's UI thread.
extern "C" void OpenSearchWindow() { App().window().OpenSearchWindow(); }

int32_t ContentSearchPlugin::RegisterMenuCommand(void* menu) {
    host::AddContextMenuItem(menu, OpenSearchWindow, 0, kMenuCaption, 0, {});
    return 0;
}

const PluginInfo* BuildPlugInfo(HostResolver resolver) {
    App();
    const PluginInfo* info = InitSdk(resolver, kMark, kName, kDescription);
    // The subscriptions are made whether or not the registration succeeded.
    RegisterAllSdkEvents();
    return info;
}

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    return BuildPlugInfo(resolver);
}
