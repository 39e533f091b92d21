// Ending real processes: children of the test that run sleep.
#include "plugins/procops/process_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

extern char** environ;

namespace tolvane::procops {
namespace {

// A child process running `sleep`; killed and reaped when it goes. Not copyable.
class Sleeper {
  public:
    Sleeper() {
        char program[] = "/bin/sleep";
        char seconds[] = "300";
        char* argv[] = {program, seconds, nullptr};
        if (posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~Sleeper() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Reap();
        }
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the child's end; the signal that ended it, 0 when it exited.
    int Reap() {
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Whether the child is still running (not ended, not a zombie).
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_ = -1;
};

std::u16string SleepProgram() {
    return std::filesystem::canonical("/bin/sleep").u16string();
}

TEST(ProcessControlTest, TheRecordedProgramIsEndedAtOnce) {
    Sleeper child;
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(ProgramOfProcess(child.pid()), SleepProgram());
    EXPECT_TRUE(TerminateProgram(child.pid(), SleepProgram()));
    EXPECT_EQ(child.Reap(), SIGKILL);
}

TEST(ProcessControlTest, AnIdThatNoLongerNamesTheRecordedProgramIsRefused) {
    Sleeper other;
    ASSERT_GT(other.pid(), 0);
    // The id was recorded for another program, and has been given to this process since.
    EXPECT_FALSE(TerminateProgram(other.pid(), u"/opt/demo/bin/demo"));
    EXPECT_FALSE(TerminateProgram(other.pid(), u""));
    EXPECT_FALSE(TerminateProgram(other.pid(), SleepProgram() + u"x"));
    EXPECT_TRUE(other.Running());
}

TEST(ProcessControlTest, AProcessThatEndedIsReportedAsNotEnded) {
    pid_t ended = -1;
    {
        Sleeper child;
        ended = child.pid();
        ASSERT_GT(ended, 0);
        kill(ended, SIGKILL);
        // A zombie: it has ended but is not reaped yet.
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT), 0);
        EXPECT_FALSE(TerminateProgram(ended, SleepProgram()));
    }
    EXPECT_FALSE(TerminateProgram(ended, SleepProgram()));  // reaped: the id is free
}

TEST(ProcessControlTest, IdsThatNameNoSingleOtherProcessAreRefused) {
    const std::u16string self = ProgramOfProcess(getpid());
    ASSERT_FALSE(self.empty());
    for (const int64_t id : {int64_t{0}, int64_t{-1}, int64_t{-getpgrp()}, int64_t{getpid()},
                             int64_t{1} << 40}) {
        EXPECT_FALSE(TerminateProgram(id, self)) << id;
    }
    EXPECT_EQ(ProgramOfProcess(0), u"");
    EXPECT_EQ(ProgramOfProcess(-1), u"");
}

}  // namespace
}  // namespace tolvane::procops
