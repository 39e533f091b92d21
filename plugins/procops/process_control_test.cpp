// Ending real processes: children of the test that run sleep.
#include "plugins/procops/process_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/process_identity.h"
#include "plugins/procops/procops_test_host.h"

namespace tolvane::procops {
namespace {

using test_host::Sleeper;
using test_host::SleepProgram;

TEST(ProcessControlTest, TheRecordedProgramIsEndedAtOnce) {
    Sleeper child;
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(ProgramOfProcess(child.pid()), SleepProgram());
    const uint64_t start = ProcessStartTime(child.pid());
    ASSERT_NE(start, 0u);
    EXPECT_TRUE(TerminateProgram(child.pid(), start, SleepProgram()));
    EXPECT_EQ(child.Reap(), SIGKILL);
}

TEST(ProcessControlTest, AnIdThatNoLongerNamesTheRecordedProcessIsRefused) {
    Sleeper other;
    ASSERT_GT(other.pid(), 0);
    const uint64_t start = ProcessStartTime(other.pid());
    ASSERT_NE(start, 0u);
    // The id was recorded for another process, and has been given to this one since: another
    // program, or the same program started later.
    EXPECT_FALSE(TerminateProgram(other.pid(), start, u"/opt/demo/bin/demo"));
    EXPECT_FALSE(TerminateProgram(other.pid(), start, u""));
    EXPECT_FALSE(TerminateProgram(other.pid(), start, SleepProgram() + u"x"));
    EXPECT_FALSE(TerminateProgram(other.pid(), start - 1, SleepProgram()));
    EXPECT_FALSE(TerminateProgram(other.pid(), 0, SleepProgram()));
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
        EXPECT_FALSE(TerminateProgram(ended, ProcessStartTime(ended), SleepProgram()));
    }
    EXPECT_FALSE(TerminateProgram(ended, 1, SleepProgram()));  // reaped: the id is free
}

TEST(ProcessControlTest, IdsThatNameNoSingleOtherProcessAreRefused) {
    const std::u16string self = ProgramOfProcess(getpid());
    ASSERT_FALSE(self.empty());
    for (const int64_t id : {int64_t{0}, int64_t{-1}, int64_t{-getpgrp()}, int64_t{getpid()},
                             int64_t{1} << 40}) {
        EXPECT_FALSE(TerminateProgram(id, ProcessStartTime(getpid()), self)) << id;
    }
    EXPECT_EQ(ProgramOfProcess(0), u"");
    EXPECT_EQ(ProgramOfProcess(-1), u"");
}

}  // namespace
}  // namespace tolvane::procops
