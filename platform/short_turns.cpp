#include "platform/short_turns.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tolvane {
namespace {

// The kernel's struct sched_attr (its header clashes with the C library's <sched.h>).
struct SchedulerAttributes {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;  // for ordinary threads: the length of a turn, in nanoseconds
    uint64_t deadline;
    uint64_t period;
    uint32_t utilMin;
    uint32_t utilMax;
};

// About one piece of a scan: long enough that a piece is rarely cut, short enough to be run
// within a fraction of a millisecond of a wake-up.
constexpr uint64_t kTurnNanoseconds = 300'000;

}  // namespace

bool AskForShortTurns() {
    thread_local const bool taken = [] {
#if defined(SYS_sched_setattr)
        SchedulerAttributes attributes;
        std::memset(&attributes, 0, sizeof attributes);
        attributes.size = sizeof attributes;
        attributes.policy = 0;  // SCHED_OTHER, nice value kept as it is
        attributes.runtime = kTurnNanoseconds;
        // (Without SCHED_FLAG_KEEP_PARAMS the nice value is set too: read it first.)
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, 0);
        if (errno == 0) attributes.nice = nice;
        return syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
#else
        return false;
#endif
    }();
    return taken;
}

}  // namespace tolvane
