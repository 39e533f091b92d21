#include "platform/user_dirs.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(UserDirs, ParsesTheUserDirsFile) {
    const char* text =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n"
        "XDG_MUSIC_DIR=\"$HOME/\"\n"
        "XDG_VIDEOS_DIR=relative\n"
        "XDG_PICTURES_DIR=\"$HOMEs/pics\"\n";
    EXPECT_EQ(ParseUserDirectory(text, "DESKTOP", "/home/u"), "/home/u/Schreibtisch");
    EXPECT_EQ(ParseUserDirectory(text, "DOCUMENTS", "/home/u"), "/data/docs");
    EXPECT_EQ(ParseUserDirectory(text, "MUSIC", "/home/u"), "");  // the home folder: disabled
    EXPECT_EQ(ParseUserDirectory(text, "VIDEOS", "/home/u"), "");
    EXPECT_EQ(ParseUserDirectory(text, "PICTURES", "/home/u"), "");  // not below $HOME
    EXPECT_EQ(ParseUserDirectory(text, "TEMPLATES", "/home/u"), "");
}

}  // namespace
}  // namespace tolvane
