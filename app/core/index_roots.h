// The index roots: the mount points of the local disk file systems, which play the part of
// drives. Each root becomes one root record of the file index, named by its mount path.
// Thread-safe (no state).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The roots found in a mounts table in the form of /proc/self/mounts (device, mount point,
// type, options, two numbers per line; octal escapes such as "\040" in the mount point). Only
// local disk file systems count (ext2/3/4, xfs, btrfs, f2fs, vfat, exfat, ntfs, ntfs3, fuseblk,
// zfs); each mount point is listed once; "/" comes first, the others in table order.
std::vector<std::u16string> ParseIndexRoots(std::string_view mountsText);

// The roots of the running system, read from /proc/self/mounts; empty when it cannot be read.
std::vector<std::u16string> ListLogicalDrives();

}  // namespace tolvane
