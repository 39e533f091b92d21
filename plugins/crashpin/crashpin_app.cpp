/*
 * Registers the crash-locating plug-in with the SDK and connects the host's row-opened event to
 * the command. BuildPlugInfo adds one process row per kRows entry, sharing pattern, icon, name and
 * order. The plug-in object binds the event when constructed and unbinds it before tearing down
 * its receiver.
 */
#include "plugins/crashpin/crashpin_app.h"

#include "sdk/embedded_file.h"
#include "sdk/sdk.h"
#include "sdk/sdk_calls.h"

// The assembler finds the icon through the include path that plugins/crashpin/CMakeLists.txt
// gives this file.
TOLVANE_EMBED_FILE(tolvane_crashpin_icon, "crashpin_icon.png");

namespace tolvane::crashpin {

namespace {

constexpr char16_t kName[] = u"crashpin";
constexpr char16_t kDescription[] = u"转换火山文本代码";
constexpr char16_t kProcessPattern[] = u"voldev_*.exe";
constexpr char16_t kRowName[] = u"火山程序崩溃定位";
constexpr int32_t kRowOrder = 100;

struct ProcessRow {
    const char16_t* key;
    const char16_t* directory;  // describes the position mark the row produces
};
// Each key comes back as OnRowOpened's key and is parsed there into the position mode.
constexpr ProcessRow kRows[] = {
    {u"0", u"{{变量名称}} = 取文本指针 (取当前语句位置())"},
    {u"1", u"{{变量名称}} = 取文本指针 (\"{{当前类名}}.{{当前方法名}}() -> {{当前代码}}\")"},
};

}  // namespace

std::span<const uint8_t> CrashPinIcon() {
    return TOLVANE_EMBEDDED_BYTES(tolvane_crashpin_icon);
}

CrashLocatePlugin::CrashLocatePlugin(CrashPinHost& host)
    : command_(host), receiver_(EventReceiver::Create(this)) {
    WireAppEvents();
}

CrashLocatePlugin::~CrashLocatePlugin() {
    // Unbinding comes first so no further row event reaches this object while it is torn down.
    // command_ is destroyed after receiver_, and its destructor then waits for a running worker.
    PluginEvents.rowOpened.Bind(nullptr, {});
    receiver_->TearDown();
}

int32_t CrashLocatePlugin::WireAppEvents() {
    PluginEvents.rowOpened.Bind(
        receiver_, [](void* self, void*, int32_t, int32_t, int32_t, const std::u16string& mark,
                      const std::u16string& key, const std::u16string&, const std::u16string&,
                      void*) {
            // Returns OnRowOpened's result, which is always 0.
            return static_cast<CrashLocatePlugin*>(self)->command_.OnRowOpened(mark, key);
        });
    return 1;
}

const PluginInfo* BuildPlugInfo(HostResolver resolver) {
    const PluginInfo* info = InitSdk(resolver, kCrashPinMark, kName, kDescription, CrashPinIcon());
    // Registration goes on whatever InitSdk answered: the SDK reports a refusal itself.
    RegisterAllSdkEvents();
    for (const ProcessRow& row : kRows) {
        AddProcessItem(kProcessPattern, row.key, CrashPinIcon(), kRowName, row.directory, u"",
                       kName, u"", u"", kRowOrder);
    }
    return info;
}

}  // namespace tolvane::crashpin
