// The column order of search results: every record id in the order of the chosen column, so that
// a scan walking this list yields sorted results without sorting them.
//
// SortOrderIds and SortColumn are guarded by SortOrderLock, which a scan holds for its whole
// length. SortOrderLock is taken before the result list's lock (VisibleResultIdsLock), and both
// before the file table's lock, never after it. The functions below take the locks themselves
// and may be called from any thread, holding neither the result list's nor the table's lock.
//
// With an empty search text the result list shows the whole order: it then borrows the order's
// ids (LendSortOrder) instead of holding a copy of them. The functions below edit the order in
// place under both locks, so a borrowing list sees each change at once; the records they append
// stay out of what it shows (a new record is listed by the next search, as with a copy).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/id_list.h"

namespace tolvane {

// The caption that stands for "no column order": the list stays empty and scans use slot order.
inline constexpr std::u16string_view kNoSortColumn = u"不排序";

extern std::vector<int32_t> SortOrderIds;  // empty: table (slot) order
extern std::recursive_mutex SortOrderLock;
extern std::u16string SortColumn;  // the caption of the column last chosen

// Puts a new record id at the end of the order. Nothing happens before a column is chosen or
// while "no order" is chosen: the list then stays empty, meaning slot order.
// Returns 1.
int32_t AppendToSortOrder(int32_t id);

// Takes the first occurrence of id out of the order. Returns 1 when there was one, else 0.
int32_t RemoveFromSortOrder(int32_t id);
// The same for every id listed, under one hold and in one pass over the order (a folder's
// removal takes all its records out at once). Returns how many were taken out.
int32_t RemoveFromSortOrder(const std::vector<int32_t>& ids);

// RemoveFromSortOrder(ids), then the same out of the result list (VisibleResultIds: the first
// occurrence of each id, as DeleteResultRow with deleteItem 0 would take them one by one), each
// list edited once: a list that borrows the order has lost them with it. Sets no ListDirty.
// Returns how many left the result list.
int32_t RemoveFromSortOrderAndResults(const std::vector<int32_t>& ids);

// The whole order as a list that borrows its ids. The caller holds SortOrderLock, and reads the
// list under VisibleResultIdsLock only (the order's edits hold that lock, not the caller's).
IdList LendSortOrder();

// Before SortOrderIds is replaced or reordered outside the functions above: the lists that borrow
// it keep what they show (the ids move to them, no copy) and the order is lent anew from then on.
// With keepIds the order starts again from a copy of the ids, else it is left empty. The caller
// holds SortOrderLock.
void StopLendingSortOrder(bool keepIds);

}  // namespace tolvane
