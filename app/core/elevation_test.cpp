#include "app/core/elevation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/paths.h"
#include "platform/saved_environment_test_util.h"
#include "platform/user_rights.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

// Stand-ins for pkexec: scripts with the given body, in a folder removed at the end.
class Launchers {
  public:
    std::string Write(const std::string& name, const std::string& body) const {
        const std::string path = folder_.Write(name, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0700);
        return path;
    }

  private:
    TempFolder folder_{"tolvane-elevation"};
};

TEST(Elevation, StartedOnlyWhenTheLauncherRanTheProgram) {
    Launchers launchers;
    // Refused and failed authentication, and a launcher that does not exist, start nothing.
    EXPECT_EQ(RunThroughLauncher(launchers.Write("refuse", "exit 126"), {"/bin/true"}), 0);
    EXPECT_EQ(RunThroughLauncher(launchers.Write("fail", "exit 127"), {"/bin/true"}), 0);
    EXPECT_EQ(RunThroughLauncher("/nonexistent/launcher", {"/bin/true"}), 0);
    // A launcher that replaces itself with the program has started it.
    const std::string runs = launchers.Write("runs", "exec \"$@\"");
    EXPECT_EQ(RunThroughLauncher(runs, {"/bin/sh", "-c", "exit 0"}), 1);
}

TEST(Elevation, OnlyAnAbsoluteProgramPathIsStarted) {
    EXPECT_EQ(RestartElevated(u"Tolvane", u"-newdb=true"), 0);
    EXPECT_EQ(RestartElevated(u"", u""), 0);
    const std::u16string own = OwnProgramPath();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front(), u'/');
}

// The program started with rights keeps the user's database: it is told the user's data folder.
TEST(Elevation, TheRestartCarriesTheUsersDataFolderAndItsSwitches) {
    const std::vector<std::string> command = ElevatedCommand(u"/opt/t/Tolvane", u"-newdb=true");
    ASSERT_GE(command.size(), 4u);
    EXPECT_EQ(command.front(), "/usr/bin/env");
    EXPECT_NE(std::find(command.begin(), command.end(), "XDG_DATA_HOME=" + AppDataFolder()),
              command.end());
    EXPECT_EQ(command[command.size() - 2], "/opt/t/Tolvane");
    EXPECT_EQ(command.back(), "-newdb=true");
}

TEST(Elevation, TheUserWhoAskedIsTheOneNamedByPkexec) {
    SavedEnvironment environment{"PKEXEC_UID"};
    setenv("PKEXEC_UID", "65534", 1);
    const std::optional<FileOwner> owner = ElevatingUser();
    if (geteuid() == 0) {
        ASSERT_TRUE(owner.has_value());
        EXPECT_EQ(owner->uid, 65534u);
    } else {
        EXPECT_FALSE(owner.has_value()) << "only a process with rights works for another user";
    }
    setenv("PKEXEC_UID", "65534x", 1);
    EXPECT_FALSE(ElevatingUser().has_value());
    unsetenv("PKEXEC_UID");
    EXPECT_FALSE(ElevatingUser().has_value());
}

}  // namespace
}  // namespace tolvane
