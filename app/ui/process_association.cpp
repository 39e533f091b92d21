/*
 * Keeps the association text of each program in a settings table keyed by its lower-cased
 * executable name, and builds default texts from the class registry. The build reads extension
 * keys such as ".txt" and groups their star patterns by file type. It then follows each type's
 * Shell verbs to their Command, extracts the executable path, and collects the patterns under the
 * lower-cased file name. GetProcessAssociation prefers a stored text and falls back to the built
 * table. Writes go through ChangeSettings and reads through ReadSettings.
 */
#include "app/ui/process_association.h"

#include <map>

#include "app/core/path_helpers.h"
#include "app/core/search_settings.h"
#include "app/core/settings.h"
#include "app/ui/window_settings.h"
#include "platform/x11/class_registry.h"
#include "util/text_helpers.h"

namespace tolvane {

namespace {

std::u16string FoldedCopy(std::u16string_view text) {
    std::u16string folded(text);
    FoldAsciiCaseInPlace(folded);
    return folded;
}

bool EndsWithExe(std::u16string_view text) {
    // The suffix check ignores letter case; a text shorter than four units never matches.
    return text.size() >= 4 && FoldedCopy(text.substr(text.size() - 4)) == u".exe";
}

using PatternLists = std::map<std::u16string, std::vector<std::u16string>>;

// Executable name -> the star patterns of the extensions whose file type it opens, each once, in
// the order they were found.
PatternLists ScanProgramExtensions(const ClassRegistry& registry) {
    // First pass: each extension key is grouped under its default value, its file type. The
    // std::map keeps the types in key order.
    PatternLists byType;
    for (const std::u16string& name : registry.SubKeys(u"")) {
        if (name.empty() || name.front() != u'.') continue;
        byType[registry.DefaultValue(name)].push_back(u"*" + name);
    }
    PatternLists byProgram;
    for (const auto& [type, patterns] : byType) {
        // Second pass: every verb under "<type>\Shell\" whose Command holds an absolute path adds
        // all of the type's patterns to that program's list. Relative commands such as "eog %U"
        // and empty paths are skipped.
        const std::u16string shell = type + u"\\Shell\\";
        for (const std::u16string& verb : registry.SubKeys(shell)) {
            const std::u16string path =
                ExtractExePath(registry.DefaultValue(shell + verb + u"\\Command\\"));
            if (path.empty() || !IsAbsolutePath(path)) continue;
            std::vector<std::u16string>& list = byProgram[GetFileNamePart(FoldedCopy(path))];
            list.insert(list.end(), patterns.begin(), patterns.end());
        }
    }
    // Patterns repeat when two verbs or two types lead to one program. Only the first occurrence
    // is kept, so the order of discovery survives: "*.md *.txt *.md *.txt *.log" becomes "*.md
    // *.txt *.log".
    for (auto& [name, list] : byProgram) {
        std::vector<std::u16string> unique;
        for (std::u16string& pattern : list)
            if (std::find(unique.begin(), unique.end(), pattern) == unique.end())
                unique.push_back(std::move(pattern));
        list.swap(unique);
    }
    return byProgram;
}

}  // namespace

bool SetProcessAssociation(std::u16string_view name, std::u16string_view text) {
    // Folding first makes "GEdit" and "gedit" the same entry, both when storing and when removing.
    const std::u16string key = FoldedCopy(name);
    return ChangeSettings([&](KeyValueTable& document) {
        KeyValueTable table = document.GetTable(kAssociationTable, true);
        if (!text.empty()) {
            table.SetText(key, text);
            return;
        }
        // Removing a key that is not there leaves the document as it was.
        if (!table.HasKey(key)) return;
        // The table keeps texts only; it is written anew without the key.
        std::vector<std::u16string> keys;
        table.GetKeys(keys);
        // The remaining texts are read out before SetTable replaces the table.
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
        // The table is not created by a read. A stored empty text still counts as stored and wins
        // over the default.
        stored = table.HasKey(key);
        if (stored) text = table.GetText(key);
    });
    return stored ? text : programFileTypes.GetText(key);
}

std::u16string ExtractExePath(std::u16string_view command) {
    std::u16string result;
    int quotes = 0;
    for (const char16_t c : command) {
        // An opening quote on empty text starts a quoted path, and the next quote ends it,
        // trimmed. A quote after unquoted text ends the path there: "prog\"x\"" gives "prog".
        if (c == u'"') {
            if (quotes > 0 || !result.empty()) return std::u16string(TrimControlUnits(result));
            ++quotes;
            continue;
        }
        // Unquoted, the path ends at the first blank after an ".exe" suffix: "C:\Tools\APP.EXE %1"
        // gives "C:\Tools\APP.EXE". Without ".exe", the whole command comes back.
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
    // Blanks surround the separator; with the default '|' the patterns join as "*.md | *.txt |
    // *.log".
    const std::u16string joiner = std::u16string(u" ") + SearchSettings.OrSeparator + u" ";
    for (const auto& [name, patterns] : ScanProgramExtensions(registry)) {
        std::u16string text;
        for (const std::u16string& pattern : patterns) {
            if (!text.empty()) text += joiner;
            text += pattern;
        }
        // Normalising the key stores the patterns of VSLauncher.exe under "devenv.exe".
        out.SetText(NormaliseExeName(name), text);
    }
}

}  // namespace tolvane
