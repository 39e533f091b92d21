// Ending real processes: children of the test that run sleep.
#include "plugins/procops/process_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "plugins/procops/procops_test_host.h"

namespace tolvane::procops {
namespace {

using test_host::Sleeper;
using test_host::SleepProgram;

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
