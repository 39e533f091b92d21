// Finding the NTFS volume behind a mounted folder: the mount table (/proc/self/mounts) names the
// device and the file-system type; ntfs3 and ntfs are NTFS by type, a FUSE block mount (fuseblk)
// only when its device carries the NTFS boot-sector signature.
//
// Plain functions; safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct MountEntry {
    std::string device;
    std::string mount_point;
    std::string type;
    bool operator==(const MountEntry&) const = default;
};

// The lines of a mount table in the /proc/self/mounts form, with the octal escapes of blanks,
// tabs, newlines and backslashes decoded. Lines with fewer than three fields are skipped.
std::vector<MountEntry> ParseMountTable(std::string_view text);

// True when the device or image at `path` can be opened read-only and its first sector carries
// the NTFS boot-sector signature.
bool DeviceHasNtfsBootSector(const std::string& path);

// The device of the NTFS file system mounted at `mount_point` according to `mount_table`, or ""
// when the folder is not the mount point of an NTFS volume. When several mounts share the
// folder, the last one is the one in sight. `has_signature` checks a fuseblk device.
std::string FindNtfsDevice(
    std::string_view mount_table, std::string_view mount_point,
    const std::function<bool(const std::string&)>& has_signature = DeviceHasNtfsBootSector);

}  // namespace tolvane
