/*
 * Serves the content search's host interface through direct SDK host calls, each call passed
 * straight on. CompileQuery has the host compile the text and wraps the handle in a CompiledQuery.
 * That object matches NUL-terminated copies of lines. It answers RequiredTexts by giving
 * RequiredQueryTexts three things: the group count, its own group texts, and a probe that has the
 * host compile a single text on its own.
 */
#include "plugins/contentscan/sdk_contentscan_host.h"

#include "plugins/contentscan/line_filter.h"
#include "sdk/host_calls.h"
#include "sdk/matcher_handle.h"
#include "sdk/sdk_calls.h"

namespace tolvane::contentscan {
namespace {

// A search text compiled by the host for UTF-16 lines; the host's own search settings apply.
class HostQuery final : public CompiledQuery {
  public:
    explicit HostQuery(MatcherHandle handle) : handle_(std::move(handle)) {}
    int32_t Match(std::u16string_view line) override {
        // A string_view need not end with a NUL, so the line is copied into a string whose c_str
        // does.
        const std::u16string subject(line);  // the host reads a NUL-terminated text
        return handle_.Match(subject.c_str(), 0, 1);
    }
    std::u16string GroupText(int32_t group) override { return handle_.GetMatchedGroupText(group); }

    std::optional<std::vector<std::u16string>> RequiredTexts() override {
        return RequiredQueryTexts(
            host::GetQueryGroupCount(handle_.pattern()),
            [this](int32_t g) { return GroupText(g); },
            [](std::u16string_view text) -> std::optional<std::u16string> {
                // The probe compiles the text alone. It only yields a result when the host accepts
                // it and makes exactly one group of it, and then it yields that group's text;
                // otherwise it yields nullopt.
                const std::u16string probe(text);
                MatcherHandle handle;
                if (!handle.Compile(probe.c_str(), 0) ||
                    host::GetQueryGroupCount(handle.pattern()) != 1) {
                    return std::nullopt;
                }
                return handle.GetMatchedGroupText(0);
            });
    }

  private:
    // Owned by the query: moved in at construction and used for every Match and GroupText.
    MatcherHandle handle_;
};

}  // namespace

QWidget* SdkContentScanHost::MainWindow() {
    // Whatever the host returns as its UI handle is taken to be the main window's widget pointer.
    return reinterpret_cast<QWidget*>(host::GetUiHandle(1, 1));
}

std::vector<int32_t> SdkContentScanHost::SelectedRowIds() { return host::SelectedIds(); }

// Only a result of exactly 1 counts as a file row; 0 or any other value does not.
bool SdkContentScanHost::IsFileRow(int32_t rowId) { return host::IsFileRow(rowId) == 1; }

std::u16string SdkContentScanHost::RowName(int32_t rowId) { return host::CopyRowName(rowId); }

std::u16string SdkContentScanHost::RowDirectory(int32_t rowId) {
    return host::CopyRowDirectory(rowId);
}

void SdkContentScanHost::PostNotification(std::u16string_view title, std::u16string_view text,
                                          int32_t type) {
    // Copied so that both texts reach the host NUL-terminated.
    const std::u16string t(title), c(text);
    host::PostNotification(1, t.c_str(), c.c_str(), type, nullptr, u"", 1, 1);
}

std::unique_ptr<CompiledQuery> SdkContentScanHost::CompileQuery(std::u16string_view query) {
    const std::u16string text(query);
    MatcherHandle handle;
    // When the host refuses the text, the caller gets nullptr. In SearchTaskManager that leaves
    // the pattern empty, so no line of any file matches.
    if (!handle.Compile(text.c_str(), 0)) return nullptr;
    return std::make_unique<HostQuery>(std::move(handle));
}

bool SdkContentScanHost::RunOnUiThread(const std::function<void()>& work) {
    return tolvane::RunOnHostUiThread(work);
}

}  // namespace tolvane::contentscan
