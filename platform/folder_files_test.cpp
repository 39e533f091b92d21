/*
 * Checks that the folder listing returns files and symbolic links of any kind but neither folders
 * nor their contents, whatever the path's form, and that a path that cannot be listed fails with
 * the system's errno and an emptied name list.
 */
#include "platform/folder_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/temp_folder.h"

namespace tolvane {
namespace {

// The file system's order is not fixed, so results are compared sorted.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FolderFiles, ListsFilesAndLinksButNotFoldersNorWhatLiesInThem) {
    const TempFolder folder("tolvane_folder_files");
    folder.Write("a.so", "");
    folder.Write(".hidden.so", "");
    // Spaces, glob characters and non-ASCII text check that names are taken literally.
    folder.Write("名字 *?.so", "");
    // Makes a folder whose file must not appear in the listing.
    folder.Write("sub/nested.so", "");
    ASSERT_EQ(mkdir(folder.Path("empty").c_str(), 0700), 0);
    // A link to a folder, a link to a file and a dangling link must all be listed as files.
    ASSERT_EQ(symlink("sub", folder.Path("to-folder").c_str()), 0);
    ASSERT_EQ(symlink("a.so", folder.Path("to-file").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", folder.Path("dangling").c_str()), 0);
    const std::vector<std::string> expected{".hidden.so", "a.so",      "dangling",
                                            "to-file",    "to-folder", "名字 *?.so"};

    // A stale entry checks that the list is cleared before filling.
    std::vector<std::string> names{"left over"};
    ASSERT_TRUE(ListFolderFiles(folder.path().string(), names));
    EXPECT_EQ(Sorted(names), expected);
    // With a final "/", and through a link to the folder.
    ASSERT_TRUE(ListFolderFiles(folder.path().string() + "/", names));
    EXPECT_EQ(Sorted(names), expected);
    const TempFolder other("tolvane_folder_files_link");
    ASSERT_EQ(symlink(folder.path().c_str(), other.Path("link").c_str()), 0);
    ASSERT_TRUE(ListFolderFiles(other.Path("link"), names));
    EXPECT_EQ(Sorted(names), expected);

    ASSERT_TRUE(ListFolderFiles(folder.Path("empty"), names));
    EXPECT_TRUE(names.empty());
}

TEST(FolderFiles, WhatCannotBeListedIsAnErrorWithNothingListed) {
    const TempFolder folder("tolvane_folder_files");
    const std::string file = folder.Write("file", "");
    const struct {
        std::string path;
        int error;
    } cases[] = {{folder.Path("missing"), ENOENT}, {file, ENOTDIR}, {"", ENOENT}};
    for (const auto& c : cases) {
        std::vector<std::string> names{"left over"};
        // Reset so that the errno checked is the one the call set.
        errno = 0;
        EXPECT_FALSE(ListFolderFiles(c.path, names)) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_TRUE(names.empty()) << c.path;
    }
}

}  // namespace
}  // namespace tolvane
