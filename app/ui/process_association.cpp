#include "app/ui/process_association.h"

#include <ctime>
#include <map>
#include <memory>

#include "app/core/path_helpers.h"
#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/core/settings.h"
#include "app/index/query_pattern.h"
#include "app/index/text_matchers.h"
#include "app/results/result_list.h"
#include "app/pluginhost/result_rows.h"
#include "app/results/source_process.h"
#include "app/ui/window_settings.h"
#include "platform/x11/class_registry.h"
#include "util/text_helpers.h"

namespace tolvane {

ProcessEntryStore ProcessEntries;

namespace {

std::u16string FoldedCopy(std::u16string_view text) {
    std::u16string folded(text);
    FoldAsciiCaseInPlace(folded);
    return folded;
}

bool EndsWithExe(std::u16string_view text) {
    return text.size() >= 4 && FoldedCopy(text.substr(text.size() - 4)) == u".exe";
}

using PatternLists = std::map<std::u16string, std::vector<std::u16string>>;

// Executable name -> the star patterns of the extensions whose file type it opens, each once, in
// the order they were found.
PatternLists ScanProgramExtensions(const ClassRegistry& registry) {
    PatternLists byType;
    for (const std::u16string& name : registry.SubKeys(u"")) {
        if (name.empty() || name.front() != u'.') continue;
        byType[registry.DefaultValue(name)].push_back(u"*" + name);
    }
    PatternLists byProgram;
    for (const auto& [type, patterns] : byType) {
        const std::u16string shell = type + u"\\Shell\\";
        for (const std::u16string& verb : registry.SubKeys(shell)) {
            const std::u16string path =
                ExtractExePath(registry.DefaultValue(shell + verb + u"\\Command\\"));
            if (path.empty() || !IsAbsolutePath(path)) continue;
            std::vector<std::u16string>& list = byProgram[GetFileNamePart(FoldedCopy(path))];
            list.insert(list.end(), patterns.begin(), patterns.end());
        }
    }
    for (auto& [name, list] : byProgram) {
        std::vector<std::u16string> unique;
        for (std::u16string& pattern : list)
            if (std::find(unique.begin(), unique.end(), pattern) == unique.end())
                unique.push_back(std::move(pattern));
        list.swap(unique);
    }
    return byProgram;
}

// The settings override of a row's pattern, when there is one.
bool PatternOverride(const ExtraRow& row, std::u16string& pattern) {
    const std::u16string key = row.mark + u"." + row.key;
    bool found = false;
    ReadSettings([&](KeyValueTable& document) {
        KeyValueTable overrides = document.GetTable(kProcessPatternTable, false);
        if (!overrides.HasKey(key)) return;
        pattern = overrides.GetText(key);
        found = true;
    });
    return found;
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

bool SetProcessAssociation(std::u16string_view name, std::u16string_view text) {
    const std::u16string key = FoldedCopy(name);
    return ChangeSettings([&](KeyValueTable& document) {
        KeyValueTable table = document.GetTable(kAssociationTable, true);
        if (!text.empty()) {
            table.SetText(key, text);
            return;
        }
        if (!table.HasKey(key)) return;
        // The table keeps texts only; it is written anew without the key.
        std::vector<std::u16string> keys;
        table.GetKeys(keys);
        std::vector<std::pair<std::u16string, std::u16string>> kept;
        for (const std::u16string& k : keys)
            if (k != key) kept.emplace_back(k, table.GetText(k));
        KeyValueTable fresh = document.SetTable(kAssociationTable);
        for (const auto& [k, v] : kept) fresh.SetText(k, v);
    });
}

std::u16string GetProcessAssociation(const KeyValueTable& programFileTypes,
                                     std::u16string_view name) {
    const std::u16string key = FoldedCopy(name);
    std::u16string text;
    bool stored = false;
    ReadSettings([&](KeyValueTable& document) {
        KeyValueTable table = document.GetTable(kAssociationTable, false);
        stored = table.HasKey(key);
        if (stored) text = table.GetText(key);
    });
    return stored ? text : programFileTypes.GetText(key);
}

std::u16string ExtractExePath(std::u16string_view command) {
    std::u16string result;
    int quotes = 0;
    for (const char16_t c : command) {
        if (c == u'"') {
            if (quotes > 0 || !result.empty()) return std::u16string(TrimControlUnits(result));
            ++quotes;
            continue;
        }
        if (c == u' ' && quotes == 0 && EndsWithExe(result)) return result;
        result.push_back(c);
    }
    return result;
}

std::u16string NormaliseExeName(std::u16string_view name) {
    std::u16string folded = FoldedCopy(name);
    return folded == u"vslauncher.exe" ? std::u16string(u"devenv.exe") : folded;
}

void BuildProgramFileTypes(const ClassRegistry& registry, KeyValueTable& out) {
    out.Reset();
    const std::u16string joiner = std::u16string(u" ") + SearchSettings.OrSeparator + u" ";
    for (const auto& [name, patterns] : ScanProgramExtensions(registry)) {
        std::u16string text;
        for (const std::u16string& pattern : patterns) {
            if (!text.empty()) text += joiner;
            text += pattern;
        }
        out.SetText(NormaliseExeName(name), text);
    }
}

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
