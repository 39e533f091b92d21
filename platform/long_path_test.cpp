#include "platform/long_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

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
        int folder = open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < kDepth; ++i) {
            ASSERT_EQ(mkdirat(folder, kName.c_str(), 0755), 0);
            const int next = openat(folder, kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(folder);
            folder = next;
            path_ += "/" + kName;
        }
        const int file = openat(folder, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_EQ(write(file, "12345", 5), 5);
        close(file);
        close(folder);
    }
    void TearDown() override {
        // Bottom up, each step relative to its folder.
        int folder = open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::vector<int> chain{folder};
        for (int i = 0; i < kDepth && folder >= 0; ++i)
            chain.push_back(folder = openat(folder, kName.c_str(), O_RDONLY | O_DIRECTORY));
        unlinkat(chain.back(), "f", 0);
        for (size_t i = chain.size() - 1; i > 0; --i) {
            close(chain[i]);
            unlinkat(chain[i - 1], kName.c_str(), AT_REMOVEDIR);
        }
        close(chain[0]);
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
