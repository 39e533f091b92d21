#include "app/index/query/sort_order.h"

#include <algorithm>

#include "util/id_list.h"

namespace tolvane {

std::vector<int32_t> SortOrderIds;
std::recursive_mutex SortOrderLock;
std::u16string SortColumn;

int32_t AppendToSortOrder(int32_t id) {
    std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
    // Until a column is chosen (and while "no order" is chosen) the empty list stands for slot
    // order; a lone appended id would make every scan walk that one record only.
    if (SortColumn.empty() || SortColumn == kNoSortColumn) return 1;
    SortOrderIds.push_back(id);
    return 1;
}

int32_t RemoveFromSortOrder(int32_t id) {
    std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
    const auto it = std::find(SortOrderIds.begin(), SortOrderIds.end(), id);
    if (it == SortOrderIds.end()) return 0;
    SortOrderIds.erase(it);
    return 1;
}

int32_t RemoveFromSortOrder(const std::vector<int32_t>& ids) {
    if (ids.empty()) return 0;
    std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
    return static_cast<int32_t>(EraseFirstOccurrences(SortOrderIds, ids));
}

}  // namespace tolvane
