#include "platform/file_system_kind.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "platform/long_path.h"
#include "platform/ntfs_mounts.h"

namespace tolvane {
namespace {

constexpr long kFuseMagic = 0x65735546;

// File systems whose ctime is the last status change, by statfs f_type.
constexpr std::array<long, 19> kChangeTimeKept = {
    0xEF53,      // ext2, ext3, ext4
    0x9123683E,  // btrfs
    0x58465342,  // xfs
    0xF2F52010,  // f2fs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0x794C7630,  // overlayfs
    0x6969,      // nfs
    0xFF534D42,  // cifs
    0xFE534D42,  // smb2
    0x01021997,  // 9p
    0x00C36400,  // ceph
    0x7366746E,  // ntfs3
    0x5346544E,  // ntfs (the old kernel driver)
    0x2FC12FC1,  // zfs
    0xCA451A4E,  // bcachefs
    0x3153464A,  // jfs
    0x52654973,  // reiserfs
    0x3434,      // nilfs2
};

// The type and source of the mount whose device is `device`, from /proc/self/mountinfo (the
// last such line: the mount in sight). Empty when there is none.
std::pair<std::string, std::string> MountOfDevice(dev_t device) {
    std::ifstream in("/proc/self/mountinfo");
    std::pair<std::string, std::string> found;
    const std::string wanted =
        std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, field;
        fields >> id >> parent >> numbers;
        if (numbers != wanted) continue;
        // The optional fields end at "-"; the type and the source follow.
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        found = {type, source};
    }
    return found;
}

}  // namespace

bool KeepsChangeTime(long magic, std::string_view fuseType, const std::string& fuseDevice) {
    if (std::find(kChangeTimeKept.begin(), kChangeTimeKept.end(), magic) != kChangeTimeKept.end())
        return true;
    if (magic != kFuseMagic) return false;
    // virtiofs passes on the host's times; a FUSE block mount keeps them when it is NTFS
    // (ntfs-3g), which only its device tells (exfat-fuse mounts the same way).
    if (fuseType == "virtiofs") return true;
    return fuseType == "fuseblk" && !fuseDevice.empty() && DeviceHasNtfsBootSector(fuseDevice);
}

bool KeepsChangeTime(const std::string& path) {
    struct statfs fs {};
    struct stat st {};
    if (::statfs(path.c_str(), &fs) != 0 || StatAnyLength(path, &st, 0) != 0) return false;
    const long magic = static_cast<long>(fs.f_type);
    if (magic != kFuseMagic) return KeepsChangeTime(magic, {}, {});
    const auto [type, source] = MountOfDevice(st.st_dev);
    return KeepsChangeTime(magic, type, source);
}

}  // namespace tolvane
