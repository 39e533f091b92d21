// What the file system holding a folder promises of its entries' times.
//
// Plain functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// Whether the status-change time (ctime) of the entries of the file system holding `path` moves
// with every change of them (a name added, removed or renamed in a folder, a write, new rights)
// and cannot be set back by anyone. Kept by the usual Linux file systems (ext2/3/4, btrfs, xfs,
// f2fs, tmpfs, overlayfs, the network file systems, the kernel's NTFS) and by NTFS through FUSE
// where the device can be read to tell it is NTFS; not by the FAT family (vfat, exfat, and their
// FUSE drivers), which gives the last-write time, nor by any other FUSE mount or file system not
// known to keep one. False when `path` cannot be looked up.
bool KeepsChangeTime(const std::string& path);

// The same for a file system of the kind `magic` (statfs f_type), with `fuseType` and
// `fuseDevice` the type and source the mount table names for a FUSE mount (ignored otherwise).
bool KeepsChangeTime(long magic, std::string_view fuseType, const std::string& fuseDevice);

}  // namespace tolvane
