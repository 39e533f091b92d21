// Finding the calculator in the search path, and starting a program detached.
#include "plugins/calculator/calculator_launcher.h"
#include "util/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tolvane::calculator {
namespace {

namespace fs = std::filesystem;

class LauncherTest : public ::testing::Test {
  protected:
    // A file `name` in folder `folder` (made when missing) with the text and the mode.
    std::string Put(const std::string& folder, const std::string& name, const std::string& text,
                    mode_t mode = 0755) {
        const fs::path dir = root_ / folder;
        fs::create_directories(dir);
        const fs::path file = dir / name;
        std::ofstream(file) << text;
        chmod(file.c_str(), mode);
        return file.string();
    }
    std::string Dir(const std::string& folder) const { return (root_ / folder).string(); }

    TempFolder folder_{"calculator_launcher_test"};
    const fs::path& root_ = folder_.path();
};

TEST_F(LauncherTest, TheFirstCalculatorOfThePreferenceOrderIsFoundInAbsoluteFoldersOnly) {
    const char* const names[] = {"first-calc", "second-calc"};
    Put("a", "second-calc", "#!/bin/sh\n");
    Put("b", "first-calc", "#!/bin/sh\n");
    Put("c", "first-calc", "#!/bin/sh\n");
    Put("notexec", "first-calc", "#!/bin/sh\n", 0644);
    fs::create_directories(root_ / "dir" / "first-calc");  // a folder is no program

    // The preference order of the names counts before the order of the folders.
    EXPECT_EQ(FindProgramInPath(Dir("a") + ":" + Dir("b") + ":" + Dir("c"), names),
              Dir("b") + "/first-calc");
    EXPECT_EQ(FindProgramInPath(Dir("notexec") + ":" + Dir("dir") + ":" + Dir("a") + "/", names),
              Dir("a") + "/second-calc");
    EXPECT_EQ(FindProgramInPath(Dir("notexec") + ":" + Dir("dir"), names), "");
    EXPECT_EQ(FindProgramInPath("", names), "");

    // Relative and empty entries name the working folder: never looked in.
    const fs::path previous = fs::current_path();
    fs::current_path(root_ / "b");
    EXPECT_EQ(FindProgramInPath(".::b:" + Dir("a"), names), Dir("a") + "/second-calc");
    EXPECT_EQ(FindProgramInPath(":", names), "");
    fs::current_path(previous);
}

TEST_F(LauncherTest, TheProgramStartsDetachedWithItsArgumentsAsGiven) {
    const std::string out = (root_ / "out.txt").string();
    // Each argument on a line of its own, written to a side file and moved into place whole.
    const std::string program =
        Put("odd dir; $(touch pwned)", "writer",
            "#!/bin/sh\nout=\"$1\"\nshift\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done "
            "> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n");
    ASSERT_TRUE(StartDetached(program, {out, "a b", "$(touch pwned2)", "*", "\"q\""}));

    // The intermediate process is already reaped, and the program is not our child.
    int status = 0;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    EXPECT_EQ(text.str(), "a b\n$(touch pwned2)\n*\n\"q\"\n");
    // No shell ever read the path or the arguments.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
}

TEST_F(LauncherTest, WhatCannotStartIsReported) {
    EXPECT_FALSE(StartDetached("writer", {}));  // not an absolute path
    EXPECT_FALSE(StartDetached((root_ / "missing").string(), {}));
    EXPECT_FALSE(StartDetached(Put("x", "plain", "text", 0644), {}));
}

}  // namespace
}  // namespace tolvane::calculator
