/*
 * Owns the shared list of visible result ids and the ways of taking ids out of it; each function
 * takes VisibleResultIdsLock itself. DeleteResultRow removes one id and, when asked, then calls
 * the row-deletion callback that SetRowDeletion installed. DeleteResultRows removes a batch by
 * first occurrence through EraseFirstOccurrences.
 */
#include "app/pluginhost/result_list.h"

#include <algorithm>
#include <unordered_map>

namespace tolvane {

std::vector<int32_t> VisibleResultIds;
std::mutex VisibleResultIdsLock;
std::atomic<int32_t> ListDirty{0};

namespace {
// Atomic, so SetRowDeletion can swap the callback while another thread deletes a row; null means
// nothing is called.
std::atomic<RowDeletion> g_rowDeletion{nullptr};
}  // namespace

int32_t GetVisibleIdAt(int32_t position) {
    std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
    if (position < 0 || static_cast<size_t>(position) >= VisibleResultIds.size()) {
        return kNoResultId;
    }
    return VisibleResultIds[static_cast<size_t>(position)];
}

int32_t DeleteResultRow(int32_t id, int32_t serial, int32_t deleteItem) {
    {
        std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
        const auto it = std::find(VisibleResultIds.begin(), VisibleResultIds.end(), id);
        if (it == VisibleResultIds.end()) return 0;
        VisibleResultIds.erase(it);
    }
    // The callback runs after the list lock is released, so a callback that takes
    // VisibleResultIdsLock does not block on the non-recursive mutex.
    if (deleteItem != 0) {
        if (const RowDeletion deletion = g_rowDeletion.load()) deletion(id, serial);
    }
    return 1;
}

int32_t DeleteResultRows(const std::vector<int32_t>& ids) {
    if (ids.empty()) return 0;
    std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
    return static_cast<int32_t>(EraseFirstOccurrences(VisibleResultIds, ids));
}

size_t EraseFirstOccurrences(std::vector<int32_t>& list, const std::vector<int32_t>& ids) {
    if (ids.empty()) return 0;
    // A few ids (one file changed at a time): a plain search per id beats a lookup per entry.
    if (ids.size() <= 4) {
        size_t erased = 0;
        for (const int32_t id : ids) {
            const auto it = std::find(list.begin(), list.end(), id);
            if (it == list.end()) continue;
            list.erase(it);
            ++erased;
        }
        return erased;
    }
    // Example: ids {3, 3, 5, 7, 9} give left[3] = 2, so a list holding three 3s loses only its
    // first two.
    std::unordered_map<int32_t, int32_t> left;  // occurrences of each id still to go
    for (const int32_t id : ids)
        ++left[id];
    // One pass that keeps the order of the ids that stay, instead of one search per id.
    return std::erase_if(list, [&](int32_t id) {
        const auto it = left.find(id);
        if (it == left.end() || it->second == 0) return false;
        --it->second;
        return true;
    });
}

void SetRowDeletion(RowDeletion deletion) {
    g_rowDeletion.store(deletion);
}

}  // namespace tolvane
