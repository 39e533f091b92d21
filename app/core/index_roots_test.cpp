#include "app/core/index_roots.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tolvane {
namespace {

TEST(IndexRoots, TakesLocalDiskMountsOnceWithTheRootFirst) {
    const char* mountInfo =
        "22 28 0:21 / /sys rw,nosuid - sysfs sysfs rw\n"
        "23 28 0:22 / /proc rw - proc proc rw\n"
        "30 28 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
        "31 28 0:25 / /run rw - tmpfs tmpfs rw\n"
        "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "32 28 0:30 / /var/lib/docker/x rw - overlay overlay rw\n"
        "33 28 8:17 / /media/u/My\\040Disk rw master:4 master:5 - vfat /dev/sdb1 rw\n"
        "34 28 0:40 / /net rw - nfs server:/export rw\n"
        "35 28 8:33 / /data/ rw - xfs /dev/sdc1 rw\n"
        "garbage\n"
        "36 28 8:2 / /home rw - ext4 /dev/sda2 rw\n";
    // Every mount point on a device of its own.
    dev_t next = 100;
    std::map<std::string, dev_t> devices;
    const auto deviceOf = [&](const std::string& mount) {
        if (!devices.contains(mount)) devices[mount] = next++;
        return devices[mount];
    };
    const std::vector<std::u16string> expected = {u"/", u"/home", u"/media/u/My Disk", u"/data"};
    EXPECT_EQ(ParseIndexRoots(mountInfo, deviceOf), expected);
    EXPECT_TRUE(ParseIndexRoots("", deviceOf).empty());
}

// A folder reached through a bind mount, or a file system mounted twice, is indexed once.
TEST(IndexRoots, MountsShowingWhatAnotherRootReachesAreNoRootsOfTheirOwn) {
    const char* mountInfo =
        "40 1 8:2 /u/data /mnt/data rw - ext4 /dev/sda2 rw\n"   // bind of /home/u/data
        "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 28 8:2 / /home rw - ext4 /dev/sda2 rw\n"
        "41 28 8:2 / /mnt/home-again rw - ext4 /dev/sda2 rw\n"  // the same file system again
        "42 28 8:1 /usr /mnt/usr rw - ext4 /dev/sda1 rw\n"      // bind of /usr
        "43 28 8:1 /usrx /mnt/usrx rw - ext4 /dev/sda1 rw\n"    // below "/" all the same
        "50 28 0:44 /@srv /srv rw - btrfs /dev/sdd1 rw\n"       // btrfs subvolumes: a device
        "51 28 0:44 / /mnt/top rw - btrfs /dev/sdd1 rw\n"       // of their own each (stat)
        "52 28 8:49 /part /mnt/part1 rw - xfs /dev/sde1 rw\n"   // a part of a file system
        "53 28 8:49 /part/in /mnt/part2 rw - xfs /dev/sde1 rw\n"  // mounted nowhere else
        "54 28 8:49 /partner /mnt/part3 rw - xfs /dev/sde1 rw\n";
    const std::map<std::string, dev_t> devices = {
        {"/", 1},          {"/home", 2},       {"/mnt/data", 2},   {"/mnt/home-again", 2},
        {"/mnt/usr", 1},   {"/mnt/usrx", 1},   {"/srv", 44},       {"/mnt/top", 45},
        {"/mnt/part1", 49}, {"/mnt/part2", 49}, {"/mnt/part3", 49},
    };
    const auto deviceOf = [&](const std::string& mount) { return devices.at(mount); };
    const std::vector<std::u16string> expected = {u"/", u"/home", u"/srv", u"/mnt/top",
                                                  u"/mnt/part1", u"/mnt/part3"};
    EXPECT_EQ(ParseIndexRoots(mountInfo, deviceOf), expected);
}

// The mount that shows a folder: the one on top at the longest mount point holding it, by whole
// names; a mount over another at its point hides what is mounted inside that one. Each mount is
// told apart by its id and device.
TEST(IndexRoots, TheMountShowingAFolderIsTheOneOnTopAtTheLongestPointHoldingIt) {
    const std::vector<MountInfo> mounts = ParseMountInfo(
        "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 21 7:0 / /mnt/x rw - ext4 /dev/loop0 rw\n"
        "31 30 0:40 / /mnt/x/t rw - tmpfs tmpfs rw\n"
        "32 30 7:1 / /mnt/x rw - ext4 /dev/loop1 rw\n"
        "33 21 7:2 / /mnt/a\\040b rw - ext4 /dev/loop2 rw\n"
        "34 21 0:41 / /mnt/y rw - tmpfs tmpfs rw\n"
        "35 34 7:3 / /mnt/y/in rw - ext4 /dev/loop3 rw\n");
    ASSERT_EQ(mounts.size(), 7u);
    EXPECT_EQ(mounts[1].id, "30 7:0");
    EXPECT_EQ(mounts[1].parent, "21");
    const std::map<std::string, std::string> cases = {
        {"/", "21 8:1"},          {"/mnt", "21 8:1"},       {"/mnt/xy", "21 8:1"},
        {"/mnt/x", "32 7:1"},     {"/mnt/x/d/e", "32 7:1"}, {"/mnt/x/t/f", "32 7:1"},
        {"/mnt/a b/c", "33 7:2"}, {"/mnt/y/in/z", "35 7:3"}, {"/mnt/y/o", "34 0:41"},
    };
    for (const auto& [path, id] : cases) {
        const MountInfo* m = MountHolding(mounts, path);
        ASSERT_NE(m, nullptr) << path;
        EXPECT_EQ(m->id, id) << path;
    }
    EXPECT_EQ(MountHolding({}, "/a"), nullptr);
}

}  // namespace
}  // namespace tolvane
