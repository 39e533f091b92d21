// The web-search plug-in library: answers every query with a start row that fetches the search
// service's result page when opened (plugins/netquery/web_search_plugin.h).
//
// The application object is made when the host first asks for the plug-in's information (after
// every static object of the library, the SDK's event table among them, exists) and goes when
// the library is unloaded, before them; its destructor stops the page workers and joins them
// before the library's code goes away.
#include "plugins/netquery/web_search_plugin.h"

namespace {

tolvane::WebSearchPlugin& App() {
    static tolvane::WebSearchPlugin app(tolvane::DefaultWebSearchSettings());
    return app;
}

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    App();
    return tolvane::RegisterWebSearch(resolver);
}
