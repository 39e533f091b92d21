// Process rows: the rows plug-ins register with a pattern of program names (host function 10),
// offered in the result list when the source program under the middle click matches a pattern,
// and at the start of every search whose text matches the row's 名称 or 目录.
//
// Threads: ProcessEntries has a lock of its own, which may be held while the extra-row store's
// lock is taken, never the opposite; the settings document is read under its lock.
// AddProcessAssociationRow runs on any thread, AddMatchingProcessRows on the query thread,
// ApplySourceProcessRows on the UI thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/results/extra_rows.h"

namespace tolvane {

// The settings table: plug-in mark "." row key -> process pattern replacing the one the plug-in
// registered.
inline constexpr char16_t kProcessPatternTable[] = u"关联进程";

// The rows plug-ins registered with process patterns, in registration order; item i of
// ProcessPatternLists holds the patterns of row i. Only appended to.
struct ProcessEntryStore {
    std::mutex lock;
    std::vector<ExtraRow> rows;
    std::vector<std::vector<std::u16string>> ProcessPatternLists;
};
extern ProcessEntryStore ProcessEntries;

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
