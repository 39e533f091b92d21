// The column order of search results: every record id in the order of the chosen column, so that
// a scan walking this list yields sorted results without sorting them.
//
// SortOrderIds and SortColumn are guarded by SortOrderLock, which a scan holds for its whole
// length. SortOrderLock is taken before the file table's lock, never after it. The functions
// below take the lock themselves and may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace tolvane
