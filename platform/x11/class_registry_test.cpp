#include "platform/x11/class_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/text_codec.h"
#include "util/temp_folder.h"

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
    const TempFolder folder("tolvane-xdg");
    const std::filesystem::path& home = folder.path();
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
}

// In the process of its own: reads the registry of the fixture's folders and ends with status 0
// when it gives the expected keys (each one that differs is printed).
[[noreturn]] void ReadFixtureRegistry(const std::filesystem::path& home,
                                      const std::string& truePath) {
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home / "none").c_str(), 1);
    const std::unique_ptr<ClassRegistry> registry = OpenXdgClassRegistry();
    const std::pair<std::u16string, std::u16string> expected[] = {
        {u".tvshared", u"application/x-tolvane-heavy"},
        {u".tvlight", u"application/x-tolvane-light"},
        {u".tvnotes", u"text/x-tolvane-notes"},
        {u"text/x-tolvane-notes\\Shell\\open\\Command", u"\"" + Utf8ToUtf16(truePath) + u"\""},
    };
    bool same = true;
    for (const auto& [key, value] : expected) {
        if (registry->DefaultValue(key) == value) continue;
        std::fprintf(stderr, "%s: \"%s\"\n", Utf16ToUtf8(key).c_str(),
                     Utf16ToUtf8(registry->DefaultValue(key)).c_str());
        same = false;
    }
    std::filesystem::remove_all(home);  // this process made its own; exit() skips its destructor
    std::exit(same ? 0 : 1);
}

// A MIME database made by update-mime-database of its own package, whose types' XML files are
// then removed: the registry is read from the cache and the glob lists alone, with the type of
// each extension decided by the heaviest glob. It runs in a process of its own, so that Qt's and
// GIO's databases are first read with the fixture's folders.
TEST(ClassRegistryTest, TheGlobListsGiveTheTypesWithoutTheirXmlFiles) {
    const std::string tool = "/usr/bin/update-mime-database";
    if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << tool << " (shared-mime-info)";
    const TempFolder folder("tolvane-globs");
    const std::filesystem::path& home = folder.path();
    const std::filesystem::path mime = home / "data/mime";
    std::filesystem::create_directories(mime / "packages");
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "data/applications");
    // The base package's name: without it Qt would add its own copy of the database.
    std::ofstream(mime / "packages/freedesktop.org.xml")
        << R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-tolvane-light">
    <glob pattern="*.tvshared" weight="40"/><glob pattern="*.tvlight"/>
  </mime-type>
  <mime-type type="application/x-tolvane-heavy">
    <glob pattern="*.tvshared" weight="80"/><glob pattern="*.tv*x"/>
  </mime-type>
  <mime-type type="text/x-tolvane-notes"><glob pattern="*.tvnotes"/></mime-type>
</mime-info>
)";
    std::ofstream(home / "config/mimeapps.list")
        << "[Default Applications]\ntext/x-tolvane-notes=tolvane-notes.desktop\n";
    std::ofstream(home / "data/applications/tolvane-notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Notes\nExec=true %F\n"
           "MimeType=text/x-tolvane-notes;\n";
    ASSERT_EQ(std::system((tool + " " + mime.string() + " 2>/dev/null").c_str()), 0);
    std::filesystem::remove_all(mime / "application");
    std::filesystem::remove_all(mime / "text");
    ASSERT_TRUE(std::filesystem::exists(mime / "globs2"));
    const std::string truePath = std::filesystem::canonical("/usr/bin/true").string();

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReadFixtureRegistry(home, truePath), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tolvane
