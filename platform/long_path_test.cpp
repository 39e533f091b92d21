/*
 * Checks that the any-length path calls reach a file nested far deeper than one direct lookup
 * allows, and that they name an open folder by where it is now. The fixture builds a chain of 40
 * folders, each with a 250-character name, under a fresh temporary folder, puts a five-byte file
 * "f" at the bottom, and removes it all afterwards. The tests compare the direct system calls with
 * StatAnyLength, StatxAnyLength, OpenAnyLength and PathOfDescriptor on that chain.
 */
#include "platform/long_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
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
        // mkdtemp replaces the XXXXXX in the buffer in place, so afterwards pattern holds the name
        // of the folder it made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        path_ = base_;
        const int base = open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int folder = testing::MakeFolderChain(base, kName, kDepth);
        // The base descriptor is closed before the assertion, so it is not leaked when the chain
        // could not be made.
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
        // The chain is removed from its first folder down, because rmdir on base_ succeeds only
        // once base_ is empty.
        testing::RemoveTreeAt(AT_FDCWD, (base_ + "/" + kName).c_str());
        rmdir(base_.c_str());
    }

    static constexpr int kDepth = 40;
    const std::string kName = std::string(250, 'x');
    std::string base_, path_;
};

TEST_F(DeepTree, OpensAndLooksUpPathsOfAnyLength) {
    const std::string file = path_ + "/f";
    // With 10040 bytes below base_, the path is more than twice 4096 bytes.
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
    // The trailing slash, with O_DIRECTORY, makes the lookup end at a folder.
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

TEST_F(DeepTree, NamesFoldersOfAnyLength) {
    for (int depth : {1, kDepth}) {
        SCOPED_TRACE(depth);
        std::string expected = base_;
        for (int i = 0; i < depth; ++i)
            expected += "/" + kName;
        const Descriptor folder(OpenAnyLength(expected, O_PATH | O_DIRECTORY));
        ASSERT_GE(folder.get(), 0);
        EXPECT_EQ(PathOfDescriptor(folder.get()), expected);
    }
    // Renamed while open: the folder is named where it is now.
    const Descriptor deepest(OpenAnyLength(path_, O_PATH | O_DIRECTORY));
    ASSERT_GE(deepest.get(), 0);
    const std::string renamed = base_ + "/" + kName + "/" + std::string(250, 'r');
    // The second folder of the chain is renamed to a name of the same length, so the deepest
    // folder's path changes without changing length, as the next checks expect.
    ASSERT_EQ(::rename((base_ + "/" + kName + "/" + kName).c_str(), renamed.c_str()), 0);
    const std::optional<std::string> now = PathOfDescriptor(deepest.get());
    ASSERT_TRUE(now);
    EXPECT_EQ(now->substr(0, renamed.size()), renamed);
    EXPECT_EQ(now->size(), path_.size());
    // Restores the layout that SetUp built.
    ASSERT_EQ(::rename(renamed.c_str(), (base_ + "/" + kName + "/" + kName).c_str()), 0);
}

}  // namespace
}  // namespace tolvane
