// SelectedRowIds: the ids of the result rows that were selected when the result context menu was
// opened, guarded by SelectedRowIdsLock. The window replaces them (under the lock) when it opens
// the menu; its actions and the plug-ins (host functions 109 and 110) read copies under the lock.
// The lock is held alone, only for a copy or a replacement.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace tolvane {

extern std::vector<int32_t> SelectedRowIds;
extern std::mutex SelectedRowIdsLock;

// A copy taken under the lock.
std::vector<int32_t> CopySelectedRowIds();

// Replaces the ids under the lock.
void SetSelectedRowIds(std::vector<int32_t> ids);

}  // namespace tolvane
