/*
 * Serves the content search's host interface through direct SDK host calls, each call passed
 * straight on. Queries are compiled by the host and wrapped in a CompiledQuery. That object's
 * RequiredTexts builds one required text per group of the query with RequiredGroupText. To learn
 * which characters split terms, it compiles small probe texts with the host and caches each answer
 * per query object.
 */
#include "plugins/contentscan/sdk_host.h"

#include <map>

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
        const std::u16string subject(line);  // the host reads a NUL-terminated text
        return handle_.Match(subject.c_str(), 0, 1);
    }
    std::u16string GroupText(int32_t group) override { return handle_.GetMatchedGroupText(group); }

    std::optional<std::vector<std::u16string>> RequiredTexts() override {
        // One required text is asked for each group the host compiled, from group 0 up.
        const int32_t groups = host::GetQueryGroupCount(handle_.pattern());
        std::vector<std::u16string> texts;
        for (int32_t g = 0; g < groups; ++g) {
            std::optional<std::u16string> text =
                RequiredGroupText(GroupText(g), [this](char16_t c) { return PartsTerms(c); });
            if (!text) return std::nullopt;
            texts.push_back(std::move(*text));
        }
        // A query of zero groups also gives nullopt rather than an empty list.
        if (texts.empty()) return std::nullopt;
        return texts;
    }

  private:
    // Whether the host's settings make the character part two terms (or two groups): a text
    // of two letters around it then compiles to something else than one term.
    bool PartsTerms(char16_t c) {
        // Cached per character for the life of this query, so the host compiles each probe at most
        // once.
        if (const auto it = parts_.find(c); it != parts_.end()) return it->second;
        // The character between two letters: for c = ' ' the probe is "x y".
        const std::u16string probe{u'x', c, u'y'};
        MatcherHandle handle;
        // A probe the host refuses, or one that yields other than one group, counts as splitting
        // terms.
        bool parts = true;
        if (handle.Compile(probe.c_str(), 0) && host::GetQueryGroupCount(handle.pattern()) == 1) {
            // A single term compiles to its group text wrapped in "*"; "x y" giving anything but
            // "*x y*" means the character changed how the text compiles.
            parts = handle.GetMatchedGroupText(0) != u"*" + probe + u"*";
        }
        parts_.emplace(c, parts);
        return parts;
    }

    MatcherHandle handle_;
    // Per query object, so a new search starts with an empty cache.
    std::map<char16_t, bool> parts_;
};

}  // namespace

QWidget* SdkContentScanHost::MainWindow() {
    return reinterpret_cast<QWidget*>(host::GetUiHandle(1, 1));
}

std::vector<int32_t> SdkContentScanHost::SelectedRowIds() { return host::SelectedIds(); }

bool SdkContentScanHost::IsFileRow(int32_t rowId) { return host::IsFileRow(rowId) == 1; }

std::u16string SdkContentScanHost::RowName(int32_t rowId) { return host::CopyRowName(rowId); }

std::u16string SdkContentScanHost::RowDirectory(int32_t rowId) {
    return host::CopyRowDirectory(rowId);
}

void SdkContentScanHost::PostNotification(std::u16string_view title, std::u16string_view text,
                                          int32_t type) {
    const std::u16string t(title), c(text);
    host::PostNotification(1, t.c_str(), c.c_str(), type, nullptr, u"", 1, 1);
}

std::unique_ptr<CompiledQuery> SdkContentScanHost::CompileQuery(std::u16string_view query) {
    const std::u16string text(query);
    MatcherHandle handle;
    if (!handle.Compile(text.c_str(), 0)) return nullptr;
    return std::make_unique<HostQuery>(std::move(handle));
}

bool SdkContentScanHost::RunOnUiThread(const std::function<void()>& work) {
    return tolvane::RunOnHostUiThread(work);
}

}  // namespace tolvane::contentscan
