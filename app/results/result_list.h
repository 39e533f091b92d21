// The ids the result list shows, in display order (VisibleResultIds), guarded by
// VisibleResultIdsLock, and ListDirty, the flag that asks the window to refresh the list. A
// negative id is an extra row (see extra_rows.h), zero or more a file record. The lock is never
// held together with the extra-row store's lock; it comes after the column order's lock
// (sort_order.h) and before the file table's lock. The functions take it themselves and may be
// called from any thread.
//
// With an empty search text the list may borrow the column order's ids (IdList) rather than
// hold a copy of them: the order's edits then hold this lock too, and every read of the list
// (or of a list on its way to it) is made under it. A writer of the list edits it through
// VisibleResultIds.Edit(), which first gives a borrowing list its own copy.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <vector>

#include "util/buffer_pool.h"
#include "util/id_list.h"

namespace tolvane {

extern IdList VisibleResultIds;
extern std::mutex VisibleResultIdsLock;

// Set to 1 (with an atomic exchange) by whoever changes VisibleResultIds outside a running
// search; the window's timer clears it with an atomic exchange and refreshes the list.
extern std::atomic<int32_t> ListDirty;

// The memory of result lists no longer shown, for the next search's list (buffer_pool.h): the
// engine writes its results into it, and whoever drops a list of ids hands its memory back.
BufferPool<int32_t>& ResultIdBuffers();
// Hands the memory of a dropped list to ResultIdBuffers; a list that borrows has none of its
// own, and only lets go of the loan. Either way `ids` is left empty.
void RecycleResultIds(IdList& ids);

// An id that names no row: neither a record (it is negative) nor a plug-in row (its store index,
// ~id, is beyond any store). -1 would not do: it is the id of plug-in row 0.
inline constexpr int32_t kNoResultId = INT32_MIN;

// The id at a list position under the lock; kNoResultId when the position is outside the list.
int32_t GetVisibleIdAt(int32_t position);

// Takes the first occurrence of id out of VisibleResultIds and returns 1; 0 and nothing more when
// it is not there.
// With deleteItem 0 (a vanished file) that is all. With deleteItem != 0 the row itself goes too,
// through the action the plug-in host installs (SetRowDeletion): a file is moved to the trash, a
// plug-in row is marked removed and its plug-ins are told. Sets no ListDirty.
int32_t DeleteResultRow(int32_t id, int32_t serial, int32_t deleteItem);

// What deleting a row does beyond the list (id, serial); null: only the list changes.
using RowDeletion = void (*)(int32_t id, int32_t serial);
void SetRowDeletion(RowDeletion deletion);

}  // namespace tolvane
