#include "app/ui/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/index/build/test_tree.h"
#include "platform/saved_environment_test_util.h"

namespace tolvane {
namespace {

TEST(AutoStartTest, TheProgramPathIsQuotedForTheExecLine) {
    struct Case {
        const char* path;
        const char* exec;  // as written in the file
    };
    for (const Case& c : {
             Case{"/usr/bin/Tolvane", R"("/usr/bin/Tolvane")"},
             Case{"/opt/My Apps/Tolvane", R"("/opt/My Apps/Tolvane")"},
             // " ` $ \ are escaped inside the quotes, then every backslash is doubled by the
             // file's string rule; a percent sign is doubled.
             Case{R"(/a"b/T)", R"("/a\\"b/T")"},
             Case{"/a$HOME`id`/T", R"("/a\\$HOME\\`id\\`/T")"},
             Case{R"(/a\b/T)", R"("/a\\\\b/T")"},
             Case{"/100%/T", R"("/100%%/T")"},
         }) {
        EXPECT_EQ(QuoteExecArgument(c.path), c.exec) << c.path;
    }
    const std::string entry = AutoStartEntryText("/opt/My Apps/Tolvane", u"-zqd=true");
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/opt/My Apps/Tolvane\" -zqd=true\n"), std::string::npos);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
}

TEST(SingleInstanceTest, TheLockIsTakenOnce) {
    testing::TempTree tree;
    const std::string path = tree.Path("Tolvane.lock");
    EXPECT_EQ(AcquireSingleInstance(path), InstanceLock::Acquired);
    // A second taker, here through a second open of the file, finds it held.
    EXPECT_EQ(AcquireSingleInstance(path), InstanceLock::HeldElsewhere);
    EXPECT_EQ(AcquireSingleInstance(tree.Path("other.lock")), InstanceLock::Acquired);
}

TEST(SingleInstanceTest, APlantedLinkIsNotFollowed) {
    testing::TempTree tree;
    tree.File("target");
    tree.Link("Tolvane.lock", tree.Path("target"));
    EXPECT_EQ(AcquireSingleInstance(tree.Path("Tolvane.lock")), InstanceLock::Unavailable);
    EXPECT_EQ(AcquireSingleInstance(tree.Path("missing/Tolvane.lock")), InstanceLock::Unavailable);
}

TEST(SingleInstanceTest, TheLockLivesInTheRuntimeFolder) {
    SavedEnvironment environment{"XDG_RUNTIME_DIR"};
    setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(SingleInstanceLockPath(), "/run/user/1234/Tolvane.lock");
    setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(SingleInstanceLockPath(), "/tmp/Tolvane-" + std::to_string(getuid()) + ".lock");
}

}  // namespace
}  // namespace tolvane
