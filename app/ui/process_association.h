// The programs a search is linked to: the association text of each program (what a second middle
// click over the search window types), built by default from the file types the desktop opens
// with that program, and the process rows plug-ins register for programs whose executable names
// match their patterns.
//
// Threads: the association texts and ProgramFileTypes are used on the UI thread; the settings
// document is always read and changed under its lock. ProcessEntries has a lock of its own, which
// may be held while the extra-row store's lock is taken, never the opposite;
// AddProcessAssociationRow runs on any thread, AddMatchingProcessRows on the query thread,
// ApplySourceProcessRows on the UI thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/results/extra_rows.h"
#include "util/key_value_document.h"

namespace tolvane {

class ClassRegistry;

// The settings tables: program name -> association text, and plug-in mark "." row key -> process
// pattern replacing the one the plug-in registered.
inline constexpr char16_t kAssociationTable[] = u"搜索进程关联";
inline constexpr char16_t kProcessPatternTable[] = u"关联进程";

// The rows plug-ins registered with process patterns, in registration order; item i of
// ProcessPatternLists holds the patterns of row i. Only appended to.
struct ProcessEntryStore {
    std::mutex lock;
    std::vector<ExtraRow> rows;
    std::vector<std::vector<std::u16string>> ProcessPatternLists;
};
extern ProcessEntryStore ProcessEntries;

// Stores the association text of a program (by its executable name, letter case folded), or
// removes it when the text is empty, and saves the settings. False when the settings file could
// not be written (the change holds for this run).
bool SetProcessAssociation(std::u16string_view name, std::u16string_view text);

// The program's association: the stored text (even an empty one), else its entry in
// programFileTypes, else empty.
std::u16string GetProcessAssociation(const KeyValueTable& programFileTypes,
                                     std::u16string_view name);

// The executable path at the start of a command: a quoted path without its quotes (and without
// blanks around it), or an unquoted one up to the blank after ".exe", or the whole text.
std::u16string ExtractExePath(std::u16string_view command);

// "VSLauncher.exe" (any letter case) becomes "devenv.exe"; any other name is folded to lower case.
std::u16string NormaliseExeName(std::u16string_view name);

// Fills `out` (emptied first): lower-case executable name -> the star patterns of the file types
// the registry opens with it, joined by " <OR separator> ".
void BuildProgramFileTypes(const ClassRegistry& registry, KeyValueTable& out);

// Host function 10: keeps a copy of the row (kind 1, with its mark, key, order and texts) with
// the patterns of `processPattern` (split at "|"), or of the settings' override for its mark and
// key. Always 1.
int32_t AddProcessAssociationRow(std::u16string_view processPattern, const ExtraRow& row);

// At the start of a search: the process rows whose 名称 or 目录 match the search text join the
// search's plug-in rows.
void AddMatchingProcessRows(std::u16string_view queryText);

// After a capturing middle click: drops the ordered rows the current search text does not
// match, then offers the process rows whose patterns match the captured program's name (a row
// already offered gets the current time as its order, so it comes first), and merges the rows
// into the visible list when anything changed.
void ApplySourceProcessRows();

}  // namespace tolvane
