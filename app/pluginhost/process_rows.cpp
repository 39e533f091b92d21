#include "app/pluginhost/process_rows.h"

#include <ctime>

#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/core/settings.h"
#include "app/index/query/query_pattern.h"
#include "app/index/query/text_matchers.h"
#include "app/pluginhost/result_rows.h"
#include "app/results/result_list.h"
#include "app/results/source_process.h"

namespace tolvane {

ProcessEntryStore ProcessEntries;

namespace {

// The settings override of a row's pattern, when there is one.
bool PatternOverride(const ExtraRow& row, std::u16string& pattern) {
    const std::u16string key = row.mark + u"." + row.key;
    const std::shared_ptr<DocumentLock> lock = SettingsDocument.LockObject();
    std::unique_lock<DocumentLock> hold;
    if (lock) hold = std::unique_lock<DocumentLock>(*lock);
    KeyValueTable overrides = SettingsDocument.GetTable(kProcessPatternTable, false);
    if (!overrides.HasKey(key)) return false;
    pattern = overrides.GetText(key);
    return true;
}

std::vector<std::u16string> SplitPatterns(std::u16string_view text) {
    std::vector<std::u16string> patterns;
    while (!text.empty()) {
        const size_t bar = text.find(u'|');
        const std::u16string_view piece = text.substr(0, bar);
        // An empty piece would match only the empty name of a program that could not be read.
        if (!piece.empty()) patterns.emplace_back(piece);
        if (bar == std::u16string_view::npos) break;
        text.remove_prefix(bar + 1);
    }
    return patterns;
}

bool MatchesQuery(const QueryPattern& pattern, const std::u16string& text) {
    const SearchSettingsValues& s = SearchSettings;
    return pattern.Match(text.c_str(), 0, s.CaseSensitive, s.QuestionWildcard, s.StarWildcard,
                         s.MatchInitials, s.MatchFullPinyin, s.CompletePinyin) != -1;
}

// Gives the first live row of that mark and key the order value; false when there is none.
bool RenewOrder(const ExtraRow& row, int32_t order) {
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    for (ExtraRow& stored : ExtraRowStore.rows) {
        if (stored.removed == 0 && stored.markHash == row.markHash && stored.mark == row.mark &&
            stored.key == row.key) {
            stored.order = order;
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t AddProcessAssociationRow(std::u16string_view processPattern, const ExtraRow& row) {
    std::u16string patternText(processPattern);
    PatternOverride(row, patternText);
    std::vector<std::u16string> patterns = SplitPatterns(patternText);
    ExtraRow copy = row;
    copy.kind = 1;
    copy.removed = 0;
    std::lock_guard<std::mutex> hold(ProcessEntries.lock);
    ProcessEntries.rows.push_back(std::move(copy));
    ProcessEntries.ProcessPatternLists.push_back(std::move(patterns));
    return 1;
}

void AddMatchingProcessRows(std::u16string_view queryText) {
    QueryPattern pattern;
    pattern.Compile(queryText);
    std::lock_guard<std::mutex> hold(ProcessEntries.lock);
    for (const ExtraRow& row : ProcessEntries.rows) {
        if (MatchesQuery(pattern, row.名称) || MatchesQuery(pattern, row.目录))
            InsertExtraRow(row.mark, 0, row);
    }
}

void ApplySourceProcessRows() {
    const std::u16string name = CopySourceProcessName();
    const int32_t removed = FilterExtraRowsByQuery();
    int32_t inserted = 0;
    // No program was found (a click on the desktop's background, a process that cannot be
    // read): there is nothing for the rows to act on, whatever their patterns.
    if (!name.empty()) {
        std::lock_guard<std::mutex> hold(ProcessEntries.lock);
        for (size_t i = 0; i < ProcessEntries.rows.size(); ++i) {
            const ExtraRow& row = ProcessEntries.rows[i];
            for (const std::u16string& pattern : ProcessEntries.ProcessPatternLists[i]) {
                // Program names: letter case ignored, wildcards on, no pinyin.
                if (MatchWildcardPinyin(name.c_str(), pattern.c_str(), 0, 1, 1, 0, 0, 1) == 0)
                    continue;
                if (FindExtraRow(row.mark, row.key) == -1) {
                    ExtraRow copy = row;
                    if (copy.文件大小.empty()) copy.文件大小 = pattern;
                    InsertExtraRow(copy.mark, 0, copy);
                    ++inserted;
                } else {
                    RenewOrder(row, static_cast<int32_t>(std::time(nullptr)));
                }
            }
        }
    }
    if (inserted > 0 || removed > 0) {
        MergeExtraRowsIntoResults();
        ListDirty.exchange(1);
    }
}

}  // namespace tolvane
