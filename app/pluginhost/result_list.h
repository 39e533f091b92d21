// The ids the result list shows, in display order (VisibleResultIds), guarded by
// VisibleResultIdsLock. A negative id is an extra row (see extra_rows.h), zero or more a file
// record. The lock is never held together with the extra-row store's lock; it comes before the
// file table's lock. The functions take it themselves and may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tolvane {

extern std::vector<int32_t> VisibleResultIds;
extern std::mutex VisibleResultIdsLock;

// Set to 1 (atomic exchange) by whoever changes VisibleResultIds outside a running search; the
// window's 50 ms timer clears it and refreshes the list.
extern std::atomic<int32_t> ListDirty;

// Takes the first occurrence of id out of VisibleResultIds; returns 1, or 0 when it is not
// there. With deleteItem 0 (a vanished file) that is all. With deleteItem != 0 an extra row is
// also marked removed; moving a file to the trash and telling plug-ins belong to the window.
int32_t DeleteResultRow(int32_t id, int32_t serial, int32_t deleteItem);

}  // namespace tolvane
