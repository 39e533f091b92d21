// The desktop's trash in the freedesktop.org layout that file managers share: a file or folder
// is renamed into a trash folder of its own file system ("files/") beside a "<name>.trashinfo"
// in "info/" that holds where it was (percent-encoded bytes) and when it was trashed, so that
// any file manager can list and restore it. The home trash ($XDG_DATA_HOME/Trash) takes items
// of its own file system; items of other mounts go to the mount's $topdir/.Trash/$uid (when an
// administrator made $topdir/.Trash a sticky folder) or $topdir/.Trash-$uid. Nothing is ever
// copied or unlinked: where no trash of the item's file system can be used it stays in place.
//
// Paths are bytes, so names that are not UTF-8 are trashed like any other. While the program
// runs with rights on a user's behalf (ElevatingUser), the trash is that user's and what is made
// in it belongs to the user.
// Thread-safe: no state; the names in a trash are reserved atomically (O_EXCL, RENAME_NOREPLACE).
#pragma once

#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>

namespace tolvane {

// What `error` holds when no trash of the item's file system can be used by this user (none
// may be made at the top of its mount, or the one there is not the user's own).
inline constexpr int kNoTrashHere = ENOTSUP;

// Moves the item at `path` (absolute) into its trash. False when it does not exist or no trash
// could take it; it is then where it was, and `error` (when given) says why: the errno of the
// step that failed (ENOENT, EACCES, EPERM, EROFS, ENOSPC, ...), EINVAL for a path that is not
// absolute, or kNoTrashHere.
bool MoveIntoTrash(const std::string& path, int* error = nullptr);

// The same into the trash folder `trash` (made when missing, with files/ and info/), the info
// file recording `recordedPath` (absolute, or relative to the trash's top folder) and `when`.
// The item keeps its name in the trash unless that is taken or too long for the info file's
// name; then it gets a free variant of it. On failure errno says why.
bool MoveIntoTrashFolder(const std::string& path, const std::string& trash,
                         std::string_view recordedPath, std::time_t when);

// The text of a .trashinfo file.
std::string TrashInfoText(std::string_view recordedPath, std::time_t when);

}  // namespace tolvane
