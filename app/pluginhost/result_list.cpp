#include "app/pluginhost/result_list.h"

#include <algorithm>

#include "app/pluginhost/extra_rows.h"

namespace tolvane {

std::vector<int32_t> VisibleResultIds;
std::mutex VisibleResultIdsLock;
std::atomic<int32_t> ListDirty{0};

int32_t DeleteResultRow(int32_t id, int32_t serial, int32_t deleteItem) {
    (void)serial;
    {
        std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
        const auto it = std::find(VisibleResultIds.begin(), VisibleResultIds.end(), id);
        if (it == VisibleResultIds.end()) return 0;
        VisibleResultIds.erase(it);
    }
    if (deleteItem != 0 && id < 0) RemoveExtraRow(ExtraRowIndex(id));
    return 1;
}

}  // namespace tolvane
