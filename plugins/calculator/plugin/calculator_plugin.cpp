// The calculator plug-in library's entry (calculator_app.h): its one export.
//
// The application object is made when the host first asks for the plug-in's information (after
// every static object of the library, the SDK's event table among them, exists) and goes when
// the library is unloaded, before them.
#include "plugins/calculator/calculator_app.h"
#include "plugins/calculator/sdk_calculator_host.h"

namespace {

using namespace tolvane::calculator;

CalculatorPlugin& App() {
    static SdkCalculatorHost host;
    static CalculatorPlugin app(host);
    return app;
}

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    App();
    return BuildPlugInfo(resolver);
}
