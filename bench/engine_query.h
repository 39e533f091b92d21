// The host's matcher as the content-search plug-in reaches it, for the bench tools: a UTF-16
// pattern compiled by the index's query code and matched under the search settings, with the
// required texts that let the search skip lines by their bytes (unless `filtered` is false).
// Used by one thread at a time, as any compiled query.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/search_settings.h"
#include "app/index/query/query_pattern.h"
#include "plugins/contentscan/compiled_query.h"
#include "plugins/contentscan/line_filter.h"

namespace tolvane::contentscan {

class EngineQuery final : public CompiledQuery {
  public:
    EngineQuery(std::u16string_view text, bool filtered)
        : pattern_(CreateQueryPattern()), filtered_(filtered) {
        pattern_->Compile(text);
    }
    int32_t Match(std::u16string_view line) override {
        const std::u16string subject(line);
        const SearchSettingsValues& s = SearchSettings;
        return pattern_->Match(subject.c_str(), 0, s.CaseSensitive, s.QuestionWildcard,
                               s.StarWildcard, s.MatchInitials, s.MatchFullPinyin,
                               s.CompletePinyin);
    }
    std::u16string GroupText(int32_t group) override { return pattern_->GetGroupText(group); }
    std::optional<std::vector<std::u16string>> RequiredTexts() override {
        if (!filtered_) return std::nullopt;
        return RequiredQueryTexts(
            pattern_->GetGroupCount(), [this](int32_t g) { return GroupText(g); },
            [](std::u16string_view text) -> std::optional<std::u16string> {
                const std::unique_ptr<QueryPattern> probe = CreateQueryPattern();
                if (probe->Compile(text) != 1) return std::nullopt;
                return probe->GetGroupText(0);
            });
    }

  private:
    std::unique_ptr<QueryPattern> pattern_;
    bool filtered_;
};

}  // namespace tolvane::contentscan
