#include "platform/x11/class_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tolvane {
namespace {

TEST(ClassRegistryTest, FixedKeysListTheirSubKeysAndValues) {
    const std::unique_ptr<ClassRegistry> registry = MakeFixedClassRegistry(
        {{u".txt", u"txtfile"}, {u"txtfile\\Shell\\open\\Command\\", u"\"/usr/bin/gedit\" %U"}},
        {u".log", u"txtfile\\Shell\\edit"});
    EXPECT_EQ(registry->SubKeys(u""), (std::vector<std::u16string>{u".log", u".txt", u"txtfile"}));
    EXPECT_EQ(registry->SubKeys(u"txtfile\\Shell\\"),
              (std::vector<std::u16string>{u"edit", u"open"}));
    EXPECT_EQ(registry->DefaultValue(u"txtfile\\Shell\\open\\Command"), u"\"/usr/bin/gedit\" %U");
    EXPECT_EQ(registry->DefaultValue(u".log"), u"");
    EXPECT_TRUE(registry->SubKeys(u"nothing").empty());
}

// The desktop's database in a home of its own: the user's mimeapps.list names the default
// application of plain text, whose .desktop file runs a program found on PATH.
TEST(ClassRegistryTest, TheDesktopsDefaultApplicationsGiveTheOpenCommands) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("tolvane-xdg-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "data/applications");
    std::ofstream(home / "config/mimeapps.list")
        << "[Default Applications]\ntext/plain=tolvane-notes.desktop\n";
    std::ofstream(home / "data/applications/tolvane-notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Notes\nExec=true %F\n"
           "MimeType=text/plain;\n";
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    const std::unique_ptr<ClassRegistry> registry = OpenXdgClassRegistry();
    EXPECT_EQ(registry->DefaultValue(u".txt"), u"text/plain");
    const std::vector<std::u16string> root = registry->SubKeys(u"");
    EXPECT_NE(std::find(root.begin(), root.end(), u".txt"), root.end());
    EXPECT_EQ(registry->SubKeys(u"text/plain\\Shell\\"), std::vector<std::u16string>{u"open"});
    const std::string truePath = std::filesystem::canonical("/usr/bin/true").string();
    EXPECT_EQ(registry->DefaultValue(u"text/plain\\Shell\\open\\Command\\"),
              u"\"" + std::u16string(truePath.begin(), truePath.end()) + u"\"");
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace tolvane
