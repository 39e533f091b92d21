/*
 * Checks that ProcessStartTime gives this process one nonzero value on every call and reads a
 * child's start time correctly when its command name holds ") " and numbers. It also checks that
 * it returns 0 once the child is reaped or for ids no process can have, and that
 * ProcessNamespaceIds lists our own id first.
 */
#include "platform/process_identity.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {
namespace {

TEST(ProcessIdentityTest, AStartTimeTellsAProcessFromALaterOneWithTheSameId) {
    const uint64_t ours = ProcessStartTime(getpid());
    ASSERT_NE(ours, 0u);
    EXPECT_EQ(ProcessStartTime(getpid()), ours);

    // A child whose command name looks like more fields: "x) 1 2 3".
    int ready[2];
    // The pipe holds the parent back until the child has set its odd name, so the read below meets
    // it.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        prctl(PR_SET_NAME, "x) 1 2 3");
        (void)!write(ready[1], "r", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    const uint64_t childStart = ProcessStartTime(child);
    EXPECT_GE(childStart, ours);
    EXPECT_LT(childStart, ours + 100000u);  // not a number of the name read as a field
    kill(child, SIGKILL);
    // Reaping is needed first: until waitpid, the killed child stays a zombie whose /proc entry
    // can still be read.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(ProcessStartTime(child), 0u);

    // Zero, a negative id and one far beyond any process number must all read as no process.
    for (const int64_t id : {int64_t{0}, int64_t{-1}, int64_t{1} << 40})
        EXPECT_EQ(ProcessStartTime(id), 0u) << id;
}

TEST(ProcessIdentityTest, NamespaceIdsBeginWithTheIdWeKnowTheProcessBy) {
    const std::vector<int64_t> ids = ProcessNamespaceIds(getpid());
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), getpid());
    EXPECT_TRUE(ProcessNamespaceIds(0).empty());
    EXPECT_TRUE(ProcessNamespaceIds(int64_t{1} << 40).empty());
    EXPECT_FALSE(ThisMachineName().empty());
}

}  // namespace
}  // namespace tolvane
