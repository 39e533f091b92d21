#include "platform/long_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/deep_tree_test_util.h"

namespace tolvane {
namespace {

// A chain of folders whose full path is longer than the kernel takes in one call, made and
// removed step by step.
class DeepTree : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tolvane-long-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        path_ = base_;
        const int base = open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int folder = testing::MakeFolderChain(base, kName, kDepth);
        close(base);
        ASSERT_GE(folder, 0);
        for (int i = 0; i < kDepth; ++i)
            path_ += "/" + kName;
        const int file = openat(folder, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_EQ(write(file, "12345", 5), 5);
        close(file);
        close(folder);
    }
    void TearDown() override {
        testing::RemoveTreeAt(AT_FDCWD, (base_ + "/" + kName).c_str());
        rmdir(base_.c_str());
    }

    static constexpr int kDepth = 40;
    const std::string kName = std::string(250, 'x');
    std::string base_, path_;
};

TEST_F(DeepTree, OpensAndLooksUpPathsOfAnyLength) {
    const std::string file = path_ + "/f";
    ASSERT_GT(file.size(), 2 * 4096u);
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), -1);
    EXPECT_EQ(errno, ENAMETOOLONG) << "the direct call cannot do it";

    ASSERT_EQ(StatAnyLength(file, &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(st.st_size, 5);
    struct statx sx {};
    ASSERT_EQ(StatxAnyLength(file, AT_SYMLINK_NOFOLLOW, STATX_SIZE, &sx), 0);
    EXPECT_EQ(sx.stx_size, 5u);
    const int fd = OpenAnyLength(file, O_RDONLY);
    ASSERT_GE(fd, 0);
    char bytes[8] = {};
    EXPECT_EQ(read(fd, bytes, sizeof bytes), 5);
    close(fd);
    const int folder = OpenAnyLength(path_ + "/", O_RDONLY | O_DIRECTORY);
    EXPECT_GE(folder, 0);
    close(folder);

    EXPECT_EQ(StatAnyLength(path_ + "/missing", &st, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(OpenAnyLength(file + "/below", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(OpenAnyLength(base_ + "/" + std::string(5000, 'y'), O_RDONLY), -1);
    EXPECT_EQ(errno, ENAMETOOLONG) << "one name longer than any file system allows";
}

}  // namespace
}  // namespace tolvane
