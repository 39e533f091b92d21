#include "app/core/index_roots.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(IndexRoots, TakesLocalDiskMountsOnceWithTheRootFirst) {
    const char* mounts =
        "sysfs /sys sysfs rw,nosuid 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sda2 /home ext4 rw,relatime 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "overlay /var/lib/docker/x overlay rw 0 0\n"
        "/dev/sdb1 /media/u/My\\040Disk vfat rw 0 0\n"
        "server:/export /net nfs rw 0 0\n"
        "/dev/sda2 /home ext4 rw 0 0\n"
        "/dev/sdc1 /data/ xfs rw 0 0\n"
        "garbage\n";
    const std::vector<std::u16string> expected = {u"/", u"/home", u"/media/u/My Disk", u"/data"};
    EXPECT_EQ(ParseIndexRoots(mounts), expected);
    EXPECT_TRUE(ParseIndexRoots("").empty());
}

}  // namespace
}  // namespace tolvane
