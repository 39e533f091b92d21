/*
 * Registers the process-operations plug-in with the host and routes its row openings to the
 * actions. BuildPlugInfo passes InitSdk the mark, name, description and the fourth row image as
 * the icon, registers the SDK events, and then adds one process row per kRows entry with the image
 * of the same index. ProcessOpsPlugin binds the row-opened event to OnProcOpsExecute for as long
 * as it lives; its destructor clears that binding before tearing the receiver down.
 */
#include "plugins/procops/procops_app.h"

#include "plugins/procops/procops_actions.h"
#include "sdk/embedded_file.h"
#include "sdk/sdk.h"
#include "sdk/sdk_calls.h"

// Found through the include path that plugins/procops/CMakeLists.txt gives the assembler.
TOLVANE_EMBED_FILE(tolvane_procops_keep_on_top, "keep_on_top.png");
TOLVANE_EMBED_FILE(tolvane_procops_terminate, "terminate.png");
TOLVANE_EMBED_FILE(tolvane_procops_reveal, "reveal.png");
TOLVANE_EMBED_FILE(tolvane_procops_retitle, "retitle.png");

namespace tolvane::procops {

namespace {

constexpr char16_t kName[] = u"进程操作";
constexpr char16_t kDescription[] = u"提供对来源程序的操作";
// Every source program gets the rows: Linux programs have no ".exe" to match.
constexpr char16_t kProcessPattern[] = u"*";
constexpr int32_t kRowOrder = 2;

struct ProcessRow {
    const char16_t* key;
    const char16_t* name;
    const char16_t* directory;
};
// The host fills in the placeholders when it shows a row.
constexpr ProcessRow kRows[] = {
    {kKeepOnTopKey, u"置顶 [ {{进程名称}} ]", u"置顶窗口"},
    {kTerminateKey, u"关闭 [ {{进程名称}} ]", u"终止进程 请慎重使用,避免出现数据丢失!"},
    {kRevealKey, u"打开  [ {{进程名称}} ] 目录", u"{进程路径}"},
    {kRetitleKey, u"修改窗口标题", u"修改窗口标题"},
};

}  // namespace

// The index follows kRows order. Any other index gives an empty span.
std::span<const uint8_t> RowImage(int row) {
    switch (row) {
        case 0: return TOLVANE_EMBEDDED_BYTES(tolvane_procops_keep_on_top);
        case 1: return TOLVANE_EMBEDDED_BYTES(tolvane_procops_terminate);
        case 2: return TOLVANE_EMBEDDED_BYTES(tolvane_procops_reveal);
        case 3: return TOLVANE_EMBEDDED_BYTES(tolvane_procops_retitle);
        default: return {};
    }
}

ProcessOpsPlugin::ProcessOpsPlugin(ProcOpsHost& host)
    : host_(host), receiver_(EventReceiver::Create(this)) {
    WireAppEvents();
}

ProcessOpsPlugin::~ProcessOpsPlugin() {
    // The binding is cleared before TearDown, so the event table keeps no handler that points at
    // this object once it is gone.
    PluginEvents.rowOpened.Bind(nullptr, {});
    receiver_->TearDown();
}

int32_t ProcessOpsPlugin::WireAppEvents() {
    PluginEvents.rowOpened.Bind(
        receiver_, [](void* self, void*, int32_t, int32_t, int32_t, const std::u16string& mark,
                      const std::u16string& key, const std::u16string&, const std::u16string&,
                      void*) {
            // self is the object given to EventReceiver::Create. Of the event's arguments, only
            // mark and key are used.
            return OnProcOpsExecute(static_cast<ProcessOpsPlugin*>(self)->host_, mark, key);
        });
    return 1;
}

const PluginInfo* BuildPlugInfo(HostResolver resolver) {
    const PluginInfo* info = InitSdk(resolver, kProcOpsMark, kName, kDescription, RowImage(3));
    // Registration goes on whatever InitSdk answered: the SDK reports a refusal itself.
    RegisterAllSdkEvents();
    // row counts along kRows, so each row gets the image of its own index: 0 is keep on top and 3
    // is retitle.
    int row = 0;
    for (const ProcessRow& r : kRows) {
        AddProcessItem(kProcessPattern, r.key, RowImage(row++), r.name, r.directory, u"", kName,
                       u"", u"", kRowOrder);
    }
    return info;
}

}  // namespace tolvane::procops
