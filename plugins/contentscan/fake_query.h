// Test helper: a compiled query of "|"-separated OR groups of blank-separated AND terms, each
// term a plain substring, standing in for the host's matcher.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/contentscan/compiled_query.h"

namespace tolvane::contentscan {

class FakeQuery : public CompiledQuery {
  public:
    // Cuts at every '|'; because the loop runs while start is at most the size, a trailing bar or
    // an empty query still yields a last group: "a|b" gives "a" and "b", "a|" gives "a" and "",
    // and "" gives one empty group.
    explicit FakeQuery(std::u16string_view query) {
        size_t start = 0;
        while (start <= query.size()) {
            size_t bar = query.find(u'|', start);
            if (bar == std::u16string_view::npos) bar = query.size();
            groups_.emplace_back(query.substr(start, bar - start));
            start = bar + 1;
        }
    }
    // Returns the index of the first group that matches, so an earlier group wins over a later
    // one; -1 when none matches.
    int32_t Match(std::u16string_view line) override {
        for (size_t g = 0; g < groups_.size(); ++g) {
            if (GroupMatches(groups_[g], line)) return static_cast<int32_t>(g);
        }
        return -1;
    }
    // Any index outside the groups, -1 included, gives an empty text.
    std::u16string GroupText(int32_t group) override {
        return group >= 0 && group < static_cast<int32_t>(groups_.size()) ? groups_[group] : u"";
    }

    static QueryCompiler Compiler() {
        return [](std::u16string_view query) -> std::unique_ptr<CompiledQuery> {
            return std::make_unique<FakeQuery>(query);
        };
    }

  private:
    // Every non-empty blank-separated term must be a substring of the line: "foo bar" matches "bar
    // foo" but not "foo". A group with no term, such as "" or "  ", never matches.
    static bool GroupMatches(std::u16string_view group, std::u16string_view line) {
        bool anyTerm = false;
        size_t start = 0;
        while (start < group.size()) {
            size_t blank = group.find(u' ', start);
            if (blank == std::u16string_view::npos) blank = group.size();
            const std::u16string_view term = group.substr(start, blank - start);
            if (!term.empty()) {
                if (line.find(term) == std::u16string_view::npos) return false;
                anyTerm = true;
            }
            start = blank + 1;
        }
        return anyTerm;
    }

    std::vector<std::u16string> groups_;
};

}  // namespace tolvane::contentscan
