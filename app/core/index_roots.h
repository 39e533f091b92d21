// The index roots: the mount points of the local disk file systems, which play the part of
// drives. Each root becomes one root record of the file index, named by its mount path.
//
// Each folder is indexed once: a mount that shows a part of a file system another root's walk
// already reaches (a bind mount, or the same file system mounted twice) is no root of its own,
// and a walk never enters a mount point (MountPoints), bind mounts of its own file system
// included. Thread-safe (no state).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// One line of a mount table in the form of /proc/self/mountinfo: the path inside the file
// system that is mounted ("/" for the whole of it), where, and the file-system type. Octal
// escapes such as "\040" are decoded.
struct MountInfo {
    std::string root;
    std::string mountPoint;
    std::string type;
    std::string id;      // the mount's id and device ("36 8:1"): another mount has another
    std::string parent;  // the id of the mount it is mounted on
};

// The lines of a mountinfo text; malformed lines are skipped.
std::vector<MountInfo> ParseMountInfo(std::string_view text);

// The device a mount point's folder is on (stat), or 0 when it cannot be looked up. Two mounts
// on one device show one file system (or one btrfs subvolume), which a walk crosses freely.
using MountDevice = std::function<dev_t(const std::string& mountPoint)>;
dev_t DeviceOfFolder(const std::string& path);

// The roots found in a mountinfo text. Only local disk file systems count (ext2/3/4, xfs,
// btrfs, f2fs, vfat, exfat, ntfs, ntfs3, fuseblk, zfs); a mount is left out when another on the
// same device mounts the same part of it or a part holding it (earlier in the order wins for
// the same part); "/" comes first, the others in table order.
std::vector<std::u16string> ParseIndexRoots(std::string_view mountInfoText,
                                            const MountDevice& deviceOf = DeviceOfFolder);

// The roots of the running system, read from /proc/self/mountinfo; empty when it cannot be read.
std::vector<std::u16string> ListLogicalDrives();

// Every mount point of the running system (any file system), for walks not to enter them.
std::vector<std::string> MountPoints();

// The mount table of the running system (/proc/self/mountinfo); empty when it cannot be read.
std::string ReadMountTable();

// The mount that shows the folder at `path` (absolute, no final "/" but for "/"): from the top
// mount at "/" down, the mount on it at its own point (over it) or else at the longest point
// holding the path, and so on. Null when none does.
const MountInfo* MountHolding(const std::vector<MountInfo>& mounts, std::string_view path);

// Hears the mount table change: Changed() is true once after every mount, unmount or move of a
// mount since the last call (or the making), false when nothing changed or the table cannot
// be followed. Never waits. Not thread-safe.
class MountTableWatch {
  public:
    MountTableWatch();
    ~MountTableWatch();
    MountTableWatch(const MountTableWatch&) = delete;
    MountTableWatch& operator=(const MountTableWatch&) = delete;
    bool Changed();

  private:
    int fd_;
};

}  // namespace tolvane
