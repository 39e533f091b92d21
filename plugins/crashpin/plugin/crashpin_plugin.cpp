// The crash-locating plug-in library's entry (crashpin_app.h): its one export.
//
// The application object is made when the host first asks for the plug-in's information (after
// every static object of the library, the SDK's event table among them, exists) and goes when
// the library is unloaded, before them.
#include "plugins/crashpin/crashpin_app.h"
#include "plugins/crashpin/sdk_crashpin_host.h"

namespace {

using namespace tolvane::crashpin;

CrashLocatePlugin& App() {
    static SdkCrashPinHost host;
    static CrashLocatePlugin app(host);
    return app;
}

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    App();
    return BuildPlugInfo(resolver);
}
