// The clipboard-history plug-in library's entry (clipboard_app.h): its one export.
//
// The application object is made when the host first asks for the plug-in's information (after
// every static object of the library, the SDK's event table among them, exists) and goes when
// the library is unloaded, before them.
#include "plugins/clipboard/clipboard_app.h"
#include "plugins/clipboard/sdk_clipboard_host.h"

namespace {

using namespace tolvane::clipboard;

ClipboardApp& App() {
    static SdkClipboardHost host;
    static SystemRecordClock clock;
    static ClipboardApp app(host, clock);
    return app;
}

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    return BuildPlugInfo(resolver, App());
}
