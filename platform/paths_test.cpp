#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
}  // namespace tolvane
