#include "plugins/contentscan/contentscan_app.h"

#include <atomic>

#include "sdk/host_calls.h"
#include "sdk/sdk.h"

namespace tolvane::contentscan {
namespace {

constexpr char16_t kContentScanName[] = u"contentscan";
constexpr char16_t kContentScanDescription[] = u"提供右键菜单的基础功能..";

// The living application object: the menu command's callback carries no context of its own.
std::atomic<ContentSearchPlugin*> g_contentScanApp{nullptr};

// The menu command's callback, on the host's UI thread.
extern "C" void OpenContentSearchWindow() {
    if (ContentSearchPlugin* app = g_contentScanApp.load()) app->window().OpenSearchWindow();
}

}  // namespace

ContentSearchPlugin::ContentSearchPlugin(ContentScanHost& host, std::u16string layoutPath)
    : window_(host, std::move(layoutPath)) {
    g_contentScanApp.store(this);
    WireAppEvents();
}

ContentSearchPlugin::~ContentSearchPlugin() {
    PluginEvents.contextMenu.Bind(nullptr, {});
    receiver_->TearDown();
    g_contentScanApp.store(nullptr);
    window_.Shutdown();
}

void ContentSearchPlugin::WireAppEvents() {
    PluginEvents.contextMenu.Bind(receiver_, [](void*, void*, int32_t, int32_t, void* menu) {
        host::AddContextMenuItem(menu, OpenContentSearchWindow, 0, kContentScanMenuCaption, 0, {});
        return 0;
    });
}

const PluginInfo* BuildPlugInfo(HostResolver resolver) {
    const PluginInfo* info =
        InitSdk(resolver, kContentScanMark, kContentScanName, kContentScanDescription);
    // The subscriptions are made whether or not the registration succeeded.
    RegisterAllSdkEvents();
    return info;
}

}  // namespace tolvane::contentscan
