/*
 * Checks the path helpers against the real environment and file system: the shape of
 * ProgramFolder, AppDataFolder under changed variables, PathExists over a temporary tree of a
 * folder, a file and links, and FileUrlOf over a table of paths whose bytes are kept or encoded.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/saved_environment_test_util.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

TEST(Paths, ProgramFolderEndsWithSlash) {
    const std::string dir = ProgramFolder();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    EXPECT_EQ(dir.back(), '/');
}

TEST(Paths, AppDataFolderFollowsXdgDataHome) {
    // Both variables are changed below, so both are named to SavedEnvironment.
    SavedEnvironment environment{"XDG_DATA_HOME", "HOME"};
    // The trailing "/" of the variable is dropped in the answer.
    setenv("XDG_DATA_HOME", "/tmp/xdg-data/", 1);
    EXPECT_EQ(AppDataFolder(), "/tmp/xdg-data");
    // A relative XDG_DATA_HOME is passed over, so the answer falls back to $HOME.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(AppDataFolder(), "/home/someone/.local/share");
}

TEST(Paths, PathExistsAsTheKernelLooksItUp) {
    const TempFolder folder("tolvane_paths");
    const std::string root = folder.path().string();
    ASSERT_EQ(mkdir((root + "/dir").c_str(), 0700), 0);
    std::fclose(std::fopen((root + "/file").c_str(), "w"));
    // The links are relative to the folder they sit in, so the tree may live anywhere.
    ASSERT_EQ(symlink("dir", (root + "/to-dir").c_str()), 0);
    ASSERT_EQ(symlink("file", (root + "/to-file").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root + "/dangling").c_str()), 0);
    // A final "/" asks for a folder: a file, a link to a file and a dangling link fail with it.
    // Without it, a dangling link still exists, since the final link is not followed.
    const std::pair<std::string, bool> cases[] = {
        {"/dir", true},       {"/dir/", true},     {"/dir//", true},
        {"/file", true},      {"/file/", false},   // a file is no folder
        {"/to-dir/", true},   {"/to-file/", false},
        {"/dangling", true},  {"/dangling/", false},  // the link itself is there
        {"/missing", false},  {"/missing/", false}, {"/dir/file", false},
    };
    for (const auto& [name, exists] : cases) EXPECT_EQ(PathExists(root + name), exists) << name;
    EXPECT_TRUE(PathExists("/"));
    EXPECT_FALSE(PathExists(""));
}

TEST(Paths, FileUrlKeepsEveryByteOfThePath) {
    // "%", "#" and "?" are encoded so they are never read as escapes, a fragment or a query, and
    // bytes that are not UTF-8 come through as their own hex.
    const std::pair<std::string, std::string> cases[] = {
        {"/", "file:///"},
        {"/usr/bin/tool", "file:///usr/bin/tool"},
        {"/a b/c", "file:///a%20b/c"},
        {"/x/100%/a#b?c", "file:///x/100%25/a%23b%3Fc"},  // never read as escapes, fragment, query
        {"/opt/\xff\xfe-name", "file:///opt/%FF%FE-name"},     // not UTF-8: the bytes themselves
        {"/\xe4\xb8\xad/", "file:///%E4%B8%AD/"},
        {"/k/a~b_c.d-e!$&'()*+,;=:@", "file:///k/a~b_c.d-e!$&'()*+,;=:@"},
        {"/q/\"<>\\^`{|}[]", "file:///q/%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
    };
    for (const auto& [path, url] : cases) EXPECT_EQ(FileUrlOf(path), url) << path;
}

}  // namespace
}  // namespace tolvane
