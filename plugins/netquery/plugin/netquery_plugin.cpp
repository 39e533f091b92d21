// The web-search plug-in library's entry (netquery_app.h): its one export.
//
// The application object is made when the host first asks for the plug-in's information (after
// every static object of the library, the SDK's event table among them, exists) and goes when
// the library is unloaded, before them; its destructor stops the page workers and joins them
// before the library's code goes away.
#include "plugins/netquery/netquery_app.h"
#include "plugins/netquery/sdk_netquery_host.h"

namespace {

tolvane::WebSearchPlugin& App() {
    static tolvane::SdkNetQueryHost host;
    static tolvane::WebSearchPlugin app(host, tolvane::DefaultWebSearchSettings());
    return app;
}

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    App();
    return tolvane::BuildPlugInfo(resolver);
}
