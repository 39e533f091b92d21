/*
 * Copies or swaps the global selected ids under their lock; replaced ids are freed after the lock
 * is released.
 */
#include "app/results/selected_rows.h"

namespace tolvane {

std::vector<int32_t> SelectedRowIds;
std::mutex SelectedRowIdsLock;

std::vector<int32_t> CopySelectedRowIds() {
    std::lock_guard<std::mutex> hold(SelectedRowIdsLock);
    return SelectedRowIds;
}

void SetSelectedRowIds(std::vector<int32_t> ids) {
    std::lock_guard<std::mutex> hold(SelectedRowIdsLock);
    SelectedRowIds.swap(ids);
}

}  // namespace tolvane
