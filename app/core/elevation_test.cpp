#include "app/core/elevation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tolvane {
namespace {

// A stand-in for pkexec: a script with the given body.
std::string WriteLauncher(const std::string& name, const std::string& body) {
    char folder[] = "/tmp/tolvane-elevation-XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0700);
    return path;
}

TEST(Elevation, StartedOnlyWhenTheLauncherRanTheProgram) {
    // Refused and failed authentication, and a launcher that does not exist, start nothing.
    EXPECT_EQ(RunThroughLauncher(WriteLauncher("refuse", "exit 126"), {"/bin/true"}), 0);
    EXPECT_EQ(RunThroughLauncher(WriteLauncher("fail", "exit 127"), {"/bin/true"}), 0);
    EXPECT_EQ(RunThroughLauncher("/nonexistent/launcher", {"/bin/true"}), 0);
    // A launcher that replaces itself with the program has started it.
    const std::string runs = WriteLauncher("runs", "exec \"$@\"");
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
