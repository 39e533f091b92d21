/*
 * Implements ProcOpsHost by forwarding each call to the SDK's host functions, so every call asks
 * the host anew and nothing is cached. The window id is converted to the unsigned 64-bit form the
 * plug-in uses.
 */
#include "plugins/procops/sdk_procops_host.h"

#include "sdk/host_calls.h"
#include "sdk/sdk_calls.h"

namespace tolvane::procops {

uint64_t SdkProcOpsHost::SourceWindow() {
    return static_cast<uint64_t>(host::GetSourceWindow());
}

std::u16string SdkProcOpsHost::SourceProcessName() { return host::GetSourceProcessName(); }

std::u16string SdkProcOpsHost::SourceProcessPath() { return host::GetSourceProcessPath(); }

int64_t SdkProcOpsHost::SourceProcessId() { return host::GetSourceProcessId(); }

void SdkProcOpsHost::ShowNotification(std::u16string_view title, std::u16string_view content) {
    // The SDK calls take null-terminated pointers and a string_view need not end in a null, so the
    // views are copied into owned strings first.
    const std::u16string t(title), c(content);
    tolvane::ShowNotification(t.c_str(), c.c_str(), u"");
}

bool SdkProcOpsHost::PromptInput(std::u16string_view title, std::u16string_view prompt,
                                 std::u16string_view initialText, std::u16string& text) {
    const std::u16string t(title), p(prompt), i(initialText);
    return tolvane::PromptInput(t.c_str(), p.c_str(), i.c_str(), text);
}

}  // namespace tolvane::procops
