// Rights of the running process. Thread-safe (no state).
#pragma once

namespace tolvane {

// True when the process runs with the effective user id 0, which may read block devices and
// mark whole file systems for change notification.
bool IsUserAnAdmin();

}  // namespace tolvane
