#include "platform/replacement_file.h"
#include "util/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

class ReplacementFileTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    void Touch(const std::string& name) const { std::ofstream(Path(name)) << "left over"; }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.insert(entry.path().filename().string());
        return names;
    }
    static bool Write(ReplacementFile& file, const std::string& text) {
        return ::write(file.Descriptor(), text.data(), text.size()) ==
               static_cast<ssize_t>(text.size());
    }

    TempFolder own_{"tolvane-replace"};
    const std::string folder_ = own_.path().string();
};

// The number of a process that has ended.
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST_F(ReplacementFileTest, LeftoversOfEndedProcessesAreRemovedAtTheNextSave) {
    const std::string dead = std::to_string(EndedProcess());
    const std::string self = std::to_string(getpid());
    const std::string parent = std::to_string(getppid());  // runs: its file may be in use
    const std::set<std::string> kept = {
        "t.db.tmp." + parent + ".0",      "other.db.tmp." + dead + ".0",
        "t.db.tmp." + dead,               "t.db.tmp." + dead + ".x",
        "t.db.tmp.abc.1",                 "t.db.tmp." + dead + ".1.2",
        "t.dbx.tmp." + dead + ".0",
    };
    for (const std::string& name : kept)
        Touch(name);
    // Killed while saving; the second had this process's number before (a reboot reuses them).
    Touch("t.db.tmp." + dead + ".0");
    Touch("t.db.tmp." + self + ".99999");

    ReplacementFile file;
    ASSERT_TRUE(file.Open(Path("t.db"), 0600, 0));
    ASSERT_TRUE(Write(file, "new"));
    ASSERT_TRUE(file.Commit());
    std::set<std::string> expected = kept;
    expected.insert("t.db");
    EXPECT_EQ(Names(), expected);
}

// A process that ends in the middle of a save (aborted by a library that found no descriptor
// left, killed) leaves the old file as it was and nothing beside it.
TEST_F(ReplacementFileTest, AProcessEndedMidSaveLeavesNothingBehind) {
    std::ofstream(Path("t.db")) << "old";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ReplacementFile file;
        if (!file.Open(Path("t.db"), 0600, 0) || !Write(file, "half")) _exit(1);
        std::abort();
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Names(), std::set<std::string>{"t.db"});
    std::ifstream in(Path("t.db"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

TEST_F(ReplacementFileTest, ASaveInProgressIsNotTakenForALeftover) {
    ReplacementFile first;
    ASSERT_TRUE(first.Open(Path("t.db"), 0600, 0));
    ReplacementFile second;  // its sweep meets the first one's file
    ASSERT_TRUE(second.Open(Path("t.db"), 0600, 0));
    ASSERT_TRUE(Write(first, "first"));
    ASSERT_TRUE(Write(second, "second"));
    EXPECT_TRUE(first.Commit());
    EXPECT_TRUE(second.Commit());
    std::ifstream in(Path("t.db"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second");
    EXPECT_EQ(Names(), std::set<std::string>{"t.db"});
}

}  // namespace
}  // namespace tolvane
