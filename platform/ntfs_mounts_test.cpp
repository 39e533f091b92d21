/*
 * Tests the mount-table parser, the choice of device for a folder, and the boot-sector check on a
 * temporary copy of the fixture image's start.
 */
#include "platform/ntfs_mounts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/ntfs_test_support.h"

namespace tolvane {
namespace {

TEST(NtfsMounts, ParsesTheMountTable) {
    // The blank line and the two-field line are dropped; \040, \011 and \134 decode to blank, tab
    // and backslash, and the last line counts without a trailing newline.
    const auto mounts = ParseMountTable(
        "/dev/sda2 / ext4 rw,relatime 0 0\n"
        "\n"
        "/dev/sdb1 /media/My\\040Disk\\011x fuseblk rw 0 0\n"
        "short line\n"
        "/dev/sdc1 /mnt/back\\134slash ntfs3 ro 0 0");
    const std::vector<MountEntry> expected = {
        {"/dev/sda2", "/", "ext4"},
        {"/dev/sdb1", "/media/My Disk\tx", "fuseblk"},
        {"/dev/sdc1", "/mnt/back\\slash", "ntfs3"},
    };
    EXPECT_EQ(mounts, expected);
}

TEST(NtfsMounts, FindsTheNtfsDeviceOfARoot) {
    const std::string table =
        "/dev/sda2 / ext4 rw 0 0\n"
        "/dev/sda3 /win ntfs3 rw 0 0\n"
        "/dev/sdb1 /ext fuseblk rw 0 0\n"
        "/dev/sdc1 /other fuseblk rw 0 0\n"
        "/dev/sdd1 /stacked ntfs3 rw 0 0\n"
        "tmpfs /stacked tmpfs rw 0 0\n"
        "/dev/sde1 /old ntfs ro 0 0\n"
        "/dev/sdf1 /media/My\\040Disk ntfs3 rw 0 0\n";
    // The lambda accepts only /dev/sdb1, so /ext is found and /other, also fuseblk, is not.
    const auto signature = [](const std::string& device) { return device == "/dev/sdb1"; };
    struct Case {
        const char* root;
        const char* device;
    };
    // /stacked gives "" because the later tmpfs mount hides the ntfs3 one; /old shows the older
    // ntfs type; /nowhere has no entry at all.
    for (const Case& c : {Case{"/", ""}, Case{"/win", "/dev/sda3"}, Case{"/ext", "/dev/sdb1"},
                          Case{"/other", ""}, Case{"/stacked", ""}, Case{"/old", "/dev/sde1"},
                          Case{"/media/My Disk", "/dev/sdf1"}, Case{"/nowhere", ""}}) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(FindNtfsDevice(table, c.root, signature), c.device);
    }
}

TEST(NtfsMounts, ChecksTheBootSectorOfAnImageFile) {
    const std::string path = ntfs_test::WriteFixtureBootSector();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(DeviceHasNtfsBootSector(path));
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // Overwriting the eight OEM bytes at offset 3 keeps the 0xAA55 signature, so the check
        // fails on the name alone.
        f.seekp(3);
        f.write("EXFAT   ", 8);
    }
    EXPECT_FALSE(DeviceHasNtfsBootSector(path));
    std::remove(path.c_str());
    // A removed file cannot be opened and a directory is neither a block device nor a regular
    // file; both give false.
    EXPECT_FALSE(DeviceHasNtfsBootSector(path));
    EXPECT_FALSE(DeviceHasNtfsBootSector("/tmp"));
}

}  // namespace
}  // namespace tolvane
