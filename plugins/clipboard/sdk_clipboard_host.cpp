/*
 * Implements ClipboardHost by forwarding each call to the SDK. The SDK functions take
 * null-terminated UTF-16 strings, so string_view arguments are copied into std::u16string first.
 * CompileQuery compiles the search text into a MatcherHandle and wraps it in HostRecordMatcher.
 * SearchRecords then calls Match on that matcher once per record field.
 */
#include "plugins/clipboard/sdk_clipboard_host.h"

#include "sdk/host_calls.h"
#include "sdk/matcher_handle.h"
#include "sdk/sdk.h"
#include "sdk/sdk_calls.h"

namespace tolvane::clipboard {
namespace {

// The search text compiled for UTF-16 subjects. The host's own switches apply; the flags passed
// with them (case-sensitive, both wildcards, no pinyin) are what the host falls back to.
class HostRecordMatcher final : public RecordMatcher {
  public:
    explicit HostRecordMatcher(MatcherHandle handle) : handle_(std::move(handle)) {}
    int32_t Match(const char16_t* subject, int32_t letterMask) override {
        return handle_.Match(subject, letterMask, 1, 1, 1, 1, 0, 0, 0);
    }

  private:
    MatcherHandle handle_;
};

}  // namespace

void SdkClipboardHost::AddResultItem(int32_t serial, const ResultRow& row) {
    tolvane::AddResultItem(serial, row.key.c_str(), row.append, row.icon, row.parseHighlight,
                           row.name.c_str(), row.directory.c_str(), row.size.c_str(),
                           row.time.c_str(), row.data.c_str(), u"");
}

int32_t SdkClipboardHost::ClearResults(int32_t serial) { return host::ClearResults(serial); }

bool SdkClipboardHost::SubmitSearchText(std::u16string_view text) {
    // The host function is resolved first; when the host does not provide it, the call returns
    // false and nothing is submitted.
    if (ResolveHost(HostApiId::SubmitSearchText) == nullptr) return false;
    // A string_view need not end in a null, so a terminated copy is made for the C call.
    const std::u16string copy(text);
    host::SubmitSearchText(copy.c_str());
    return true;
}

std::unique_ptr<RecordMatcher> SdkClipboardHost::CompileQuery(std::u16string_view text) {
    const std::u16string copy(text);
    MatcherHandle handle;
    // Null when the text does not compile; SearchRecords then adds no record or summary rows.
    if (!handle.Compile(copy.c_str(), 0)) return nullptr;
    return std::make_unique<HostRecordMatcher>(std::move(handle));
}

void SdkClipboardHost::ShowNotification(std::u16string_view title, std::u16string_view content) {
    const std::u16string t(title), c(content);
    tolvane::ShowNotification(t.c_str(), c.c_str(), u"");
}

int32_t SdkClipboardHost::ActivateSourceWindow() { return host::ActivateSourceWindow(); }

int32_t SdkClipboardHost::PasteIntoSource() { return host::PasteIntoSource(1); }

bool SdkClipboardHost::RunOnUiThread(const std::function<void()>& work) {
    return RunOnHostUiThread(work);
}

}  // namespace tolvane::clipboard
