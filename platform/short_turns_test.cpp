#include "platform/short_turns.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

namespace tolvane {
namespace {

// What the kernel reports of the calling thread's scheduling: the turn length (nanoseconds) and
// the nice value; false where it cannot say.
bool ReadTurn(uint64_t& turn, int& nice) {
    struct {
        uint32_t size, policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime, deadline, period;
        uint32_t utilMin, utilMax;
    } attributes;
    std::memset(&attributes, 0, sizeof attributes);
    if (syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0) return false;
    turn = attributes.runtime;
    nice = attributes.nice;
    return true;
}

// The thread's turns get shorter than the kernel's own (several milliseconds), its nice value
// stays what it was (set lower, it would need rights a user lacks; set to 0, a program started
// with `nice` would lose it), and a second request changes nothing.
TEST(ShortTurns, ShortensTheTurnAndKeepsTheNiceValue) {
    bool taken = false;
    bool read = false;
    uint64_t before = 0;
    uint64_t after = 0;
    int nice = 0;
    bool again = false;
    std::thread([&] {
        errno = 0;
        setpriority(PRIO_PROCESS, 0, 5);  // this thread only
        int ignored = 0;
        ReadTurn(before, ignored);
        taken = AskForShortTurns();
        read = ReadTurn(after, nice);
        again = AskForShortTurns();
    }).join();
    if (!taken) GTEST_SKIP() << "the kernel does not take a turn length (before 6.12?)";
    ASSERT_TRUE(read);
    EXPECT_EQ(nice, 5);
    EXPECT_LT(after, before);
    EXPECT_LE(after, 1'000'000u);
    EXPECT_TRUE(again);
}

}  // namespace
}  // namespace tolvane
