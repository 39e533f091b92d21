#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "platform/saved_environment_test_util.h"

namespace tolvane {
namespace {

TEST(Paths, ProgramFolderEndsWithSlash) {
    const std::string dir = ProgramFolder();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    EXPECT_EQ(dir.back(), '/');
}

TEST(Paths, AppDataFolderFollowsXdgDataHome) {
    SavedEnvironment environment{"XDG_DATA_HOME", "HOME"};
    setenv("XDG_DATA_HOME", "/tmp/xdg-data/", 1);
    EXPECT_EQ(AppDataFolder(), "/tmp/xdg-data");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(AppDataFolder(), "/home/someone/.local/share");
}

TEST(Paths, FileUrlKeepsEveryByteOfThePath) {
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
