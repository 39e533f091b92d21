/*
 * Defines the global visible result list with its lock and dirty flag, a shared pool for result-id
 * memory, and the replaceable row-deletion action. DeleteResultRow edits the list under its lock
 * and calls that action only after the lock is released.
 */
#include "app/results/result_list.h"

#include <algorithm>

#include "util/id_list.h"

namespace tolvane {

IdList VisibleResultIds;
std::mutex VisibleResultIdsLock;
std::atomic<int32_t> ListDirty{0};

namespace {
std::atomic<RowDeletion> g_rowDeletion{nullptr};
}  // namespace

BufferPool<int32_t>& ResultIdBuffers() {
    static BufferPool<int32_t> pool;
    return pool;
}

void RecycleResultIds(IdList& ids) {
    if (ids.Borrows()) {
        ids = IdList();
        return;
    }
    ResultIdBuffers().Recycle(ids.Edit());
}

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
        const auto at = std::find(VisibleResultIds.begin(), VisibleResultIds.end(), id);
        if (at == VisibleResultIds.end()) return 0;
        // The position is kept as an index because Edit may give a borrowing list its own copy,
        // leaving `at` pointing into the old storage.
        const auto position = at - VisibleResultIds.begin();
        std::vector<int32_t>& list = VisibleResultIds.Edit();
        list.erase(list.begin() + position);
    }
    if (deleteItem != 0) {
        // The action is loaded once, so a concurrent SetRowDeletion cannot change it between the
        // null test and the call.
        if (const RowDeletion deletion = g_rowDeletion.load()) deletion(id, serial);
    }
    return 1;
}

void SetRowDeletion(RowDeletion deletion) {
    g_rowDeletion.store(deletion);
}

}  // namespace tolvane
