#include "app/core/elevation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tolvane {
namespace {

// Stand-ins for pkexec: scripts with the given body, in a folder removed at the end.
class Launchers {
  public:
    Launchers() {
        char folder[] = "/tmp/tolvane-elevation-XXXXXX";
        EXPECT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    ~Launchers() { std::filesystem::remove_all(folder_); }
    std::string Write(const std::string& name, const std::string& body) const;

  private:
    std::string folder_;
};

std::string Launchers::Write(const std::string& name, const std::string& body) const {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0700);
    return path;
}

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

}  // namespace
}  // namespace tolvane
