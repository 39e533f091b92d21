// The clipboard-history plug-in: records what is copied while the host runs, lists matching
// records in the host's result list and pastes a chosen one back into the source window.
//
// The application object is made when the host first asks for the plug-in's information (after
// every static object of the library, the SDK's event table among them) and goes when the library
// is unloaded, before them.
#include <QObject>

#include "plugins/clipboard/clipboard_app.h"
#include "plugins/clipboard/sdk_clipboard_host.h"
#include "sdk/host_calls.h"
#include "sdk/sdk.h"

namespace {

using namespace tolvane;
using namespace tolvane::clipboard;

ClipboardApp& App() {
    static SdkClipboardHost host;
    static SystemRecordClock clock;
    static ClipboardApp app(host, clock);
    return app;
}

const PluginInfo* BuildPlugInfo(HostResolver resolver) {
    ClipboardApp& app = App();
    SdkState.title = kClipboardName;
    const PluginInfo* info =
        InitSdk(resolver, kClipboardMark, kClipboardName, kClipboardDescription, app.PluginIcon());
    // The subscriptions and the monitor are set up whether or not the registration succeeded.
    RegisterAllSdkEvents();
    app.InstallMonitor(reinterpret_cast<QObject*>(host::GetUiHandle(1, 1)));
    return info;
}

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    return BuildPlugInfo(resolver);
}
