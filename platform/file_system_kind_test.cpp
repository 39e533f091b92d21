#include "platform/file_system_kind.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/ntfs_test_support.h"

namespace tolvane {
namespace {

// Which file systems keep a change time: the usual kernel ones do, the FAT family, FUSE mounts
// other than NTFS and kinds not known do not.
TEST(FileSystemKind, KeepsChangeTimeByKind) {
    const std::string ntfs = ntfs_test::WriteFixtureBootSector();
    ASSERT_FALSE(ntfs.empty());
    constexpr long kFuse = 0x65735546;
    const struct {
        long magic;
        const char* fuseType;
        std::string fuseDevice;
        bool kept;
    } cases[] = {
        {0xEF53, "", "", true},                       // ext4
        {0x9123683E, "", "", true},                   // btrfs
        {0x01021994, "", "", true},                   // tmpfs
        {0x794C7630, "", "", true},                   // overlayfs
        {0x7366746E, "", "", true},                   // ntfs3
        {0x4D44, "", "", false},                      // vfat, msdos
        {0x2011BAB0, "", "", false},                  // exfat
        {0x12345678, "", "", false},                  // a kind not known
        {kFuse, "fuseblk", ntfs, true},               // ntfs-3g
        {kFuse, "fuseblk", "/nonexistent", false},    // exfat-fuse, or a device not readable
        {kFuse, "fuse.fusefat", ntfs, false},         // fusefat
        {kFuse, "fuse.sshfs", "", false},
        {kFuse, "virtiofs", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeepsChangeTime(c.magic, c.fuseType, c.fuseDevice), c.kept)
            << std::hex << c.magic << " " << c.fuseType << " " << c.fuseDevice;
    }
    std::remove(ntfs.c_str());
    EXPECT_FALSE(KeepsChangeTime("/nonexistent/folder"));
}

}  // namespace
}  // namespace tolvane
