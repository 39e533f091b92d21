// Rights of the running process, and the user it works for. Thread-safe (no state).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace tolvane {

// True when the process runs with the effective user id 0, which may read block devices and
// mark whole file systems for change notification.
bool IsUserAnAdmin();

// An owner for files made on a user's behalf.
struct FileOwner {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The user this process works for while it runs with rights: started as root through pkexec,
// which names the user who asked in PKEXEC_UID. Files it makes in that user's folders must
// belong to that user. Empty when the process is not root, or not started that way.
std::optional<FileOwner> ElevatingUser();

// Gives `path` to `owner` (no link followed); nothing without an owner. False when that failed.
bool GiveTo(const std::string& path, const std::optional<FileOwner>& owner);

}  // namespace tolvane
