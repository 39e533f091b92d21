// The source-process operations plug-in library's entry (procops_app.h): its one export.
//
// The application object is made when the host first asks for the plug-in's information (after
// every static object of the library, the SDK's event table among them, exists) and goes when
// the library is unloaded, before them.
#include "plugins/procops/procops_app.h"
#include "plugins/procops/sdk_procops_host.h"

namespace {

using namespace tolvane::procops;

ProcessOpsPlugin& App() {
    static SdkProcOpsHost host;
    static ProcessOpsPlugin app(host);
    return app;
}

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    App();
    return BuildPlugInfo(resolver);
}
