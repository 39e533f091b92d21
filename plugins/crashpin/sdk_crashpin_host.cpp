/*
 * Implements each CrashPinHost call with one or two SDK host calls, copying views into owned
 * strings wherever the host needs NUL-terminated text, and turning the host's status codes into
 * true or false.
 */
#include "plugins/crashpin/sdk_crashpin_host.h"

#include "sdk/host_calls.h"
#include "sdk/sdk.h"
#include "sdk/sdk_calls.h"

namespace tolvane::crashpin {

// The host signals failure with -1; any other result counts as a successful copy.
bool SdkCrashPinHost::CopySourceSelection() { return host::CopySourceSelection() != -1; }

std::u16string SdkCrashPinHost::CopiedText() { return ReadCopiedText(); }

void SdkCrashPinHost::ShowNotification(std::u16string_view title, std::u16string_view content) {
    // A string_view need not end in U+0000, so both views are copied into owned strings before
    // c_str is passed on.
    const std::u16string t(title), c(content);
    tolvane::ShowNotification(t.c_str(), c.c_str(), u"");
}

intptr_t SdkCrashPinHost::SourceWindow() { return host::GetSourceWindow(); }

// Only a result of exactly 1 counts as pasted; every other code reads as refused.
bool SdkCrashPinHost::PasteIntoSource() { return host::PasteIntoSource(1) == 1; }

void SdkCrashPinHost::ShowInFront(std::u16string_view title, std::u16string_view content) {
    // The main window is raised first, so it comes to the front even when PostNotification cannot
    // be resolved and nothing is posted.
    host::ShowMainWindow(1);
    const auto post = ResolveHostAs<HostApiId::PostNotification>();
    if (post == nullptr) return;
    const std::u16string t(title), c(content);
    // Message type 2 with a close button, not closing by itself.
    post(1, t.c_str(), c.c_str(), 2, nullptr, u"", 1, 0);
}

bool SdkCrashPinHost::RunOnUiThread(const std::function<void()>& work) {
    return RunOnHostUiThread(work);
}

}  // namespace tolvane::crashpin
