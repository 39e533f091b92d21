// Test support for tests that share the machine with other processes: the user's inotify budget,
// and waiting for the process's own threads without a fixed time limit.
#pragma once

#include <fcntl.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/unprivileged_test_util.h"

namespace tolvane::testing {

// Empty when one more inotify instance with `watches` watches fits in what this user has left
// right now; otherwise the reason, for the test to skip with. fs.inotify.max_user_instances and
// max_user_watches count every process of the user at once (editors, file managers, other test
// runs), and a user namespace is no way out: what its processes take counts against the user
// outside as well.
inline std::string InotifyShortfall(int watches) {
    const auto limit = [](const char* name) {
        std::string value = "?";
        std::ifstream(std::string("/proc/sys/fs/inotify/") + name) >> value;
        return std::string(" (fs.inotify.") + name + " is " + value + ")";
    };
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) {
        return std::string("this user can open no more inotify instances: ") +
               std::strerror(errno) + limit("max_user_instances");
    }
    char tmpl[] = "/tmp/tolvane-inotify-budget-XXXXXX";
    std::string why;
    if (mkdtemp(tmpl) == nullptr) {
        why = std::string("no temporary folder: ") + std::strerror(errno);
    } else {
        // One watch per inode: a file each.
        int added = 0;
        int error = 0;
        for (; added < watches; ++added) {
            const std::string path = std::string(tmpl) + "/" + std::to_string(added);
            const int file = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (file >= 0) close(file);
            if (inotify_add_watch(fd, path.c_str(), IN_ATTRIB) < 0) {
                error = errno;
                break;
            }
        }
        if (added < watches) {
            why = "this user has " + std::to_string(added) + " of the " + std::to_string(watches) +
                  " inotify watches the test needs left: " + std::strerror(error) +
                  limit("max_user_watches");
        }
        std::error_code ec;
        std::filesystem::remove_all(tmpl, ec);
    }
    close(fd);
    return why;
}

// InotifyShortfall for the user the test's watch runs as: the unprivileged user of
// RunUnprivileged when `unprivileged` and the tests run as root (whose instances other programs
// of that user may hold), else this process's own user.
inline std::string InotifyShortfallOf(bool unprivileged, int watches) {
    if (!unprivileged || geteuid() != 0) return InotifyShortfall(watches);
    const std::string why = RunUnprivileged([watches] { return InotifyShortfall(watches); });
    return why == "<failed>" ? "the unprivileged user's inotify budget could not be checked" : why;
}

// The processor time process pid (0: this one) has used, all its threads; zero once it is gone.
inline std::chrono::nanoseconds ProcessorTime(pid_t pid = 0) {
    if (pid == 0) {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return {};
    std::istringstream fields(stat.substr(end + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)
        fields >> skip;  // state .. cmajflt
    long long user = 0, system = 0;
    fields >> user >> system;
    return std::chrono::nanoseconds((user + system) * 1000000000LL / sysconf(_SC_CLK_TCK));
}

// Calls step() until it returns true (step waits a little itself, e.g. for the next changes),
// and returns true then. Lasts while the process (or the process `worker`) keeps working,
// however slowly a loaded machine lets it, and gives up (false) once it has used under a
// twentieth of a processor for `idle` in a row, as when a change it waits for was lost, or after
// `cap` in all.
inline bool WaitWhileWorking(const std::function<bool()>& step,
                             std::chrono::seconds idle = std::chrono::seconds(15),
                             std::chrono::seconds cap = std::chrono::seconds(600),
                             pid_t worker = 0) {
    using Clock = std::chrono::steady_clock;
    const auto cpu = [worker] { return ProcessorTime(worker); };
    const Clock::time_point start = Clock::now();
    Clock::time_point windowStart = start;
    Clock::time_point lastBusy = start;
    auto windowCpu = cpu();
    while (!step()) {
        const Clock::time_point now = Clock::now();
        if (now - windowStart >= std::chrono::seconds(1)) {
            const auto used = cpu();
            if ((used - windowCpu) * 20 >= now - windowStart) lastBusy = now;
            windowStart = now;
            windowCpu = used;
        }
        if (now - lastBusy >= idle || now - start >= cap) return false;
    }
    return true;
}

}  // namespace tolvane::testing
