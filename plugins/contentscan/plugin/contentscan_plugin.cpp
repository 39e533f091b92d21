// The file-content search plug-in library's entry (contentscan_app.h): its one export.
//
// The application object is made when the host first asks for the plug-in's information (after
// every static object of the library, the SDK's event table among them, exists) and goes when
// the library is unloaded, before them; its destructor stops a running search and joins its
// threads before the library's code goes away.
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "plugins/contentscan/contentscan_app.h"
#include "plugins/contentscan/sdk_contentscan_host.h"

namespace {

using namespace tolvane;
using namespace tolvane::contentscan;

ContentSearchPlugin& App() {
    static SdkContentScanHost host;
    static ContentSearchPlugin app(
        host, Utf8ToUtf16(ProgramFolder()) + std::u16string(kSearchWindowLayout));
    return app;
}

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    App();
    return BuildPlugInfo(resolver);
}
