#include "platform/out_of_memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

namespace tolvane {
namespace {

// Below this much address space left under the limit, a refused request means the limit is
// reached: the allocator asks the system for 32 MiB and more at a time, a new thread for its stack.
constexpr unsigned long long kNearlyExhaustedBytes = 128ull << 20;

thread_local const char* t_activity = nullptr;
std::atomic<unsigned long long> g_refused{0};
std::terminate_handler g_previousTerminate = nullptr;

// Appends `text` to the line being made in `line` (of `size` bytes), cutting it at the end.
void Append(char* line, size_t size, size_t& length, const char* text) {
    while (*text != '\0' && length + 1 < size)
        line[length++] = *text++;
    line[length] = '\0';
}

// The process's address space in use, from /proc/self/statm (in pages); 0 when unknown.
unsigned long long AddressSpaceInUse() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    unsigned long long pages = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c)
        pages = pages * 10 + static_cast<unsigned long long>(*c - '0');
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

[[noreturn]] void OnTerminate() {
    if (const std::exception_ptr escaped = std::current_exception()) {
        try {
            std::rethrow_exception(escaped);
        } catch (const std::bad_alloc&) {
            EndForLackOfMemory();
        } catch (const std::system_error& error) {
            const int code = error.code().value();
            if (error.code().category() == std::generic_category() ||
                error.code().category() == std::system_category()) {
                if (code == EAGAIN || code == ENOMEM) EndForLackOfMemory("a thread could not be started");
            }
        } catch (...) {
        }
    }
    if (g_previousTerminate != nullptr) g_previousTerminate();
    std::abort();
}

}  // namespace

MemoryActivity::MemoryActivity(const char* what) : previous_(t_activity) {
    t_activity = what;
}

MemoryActivity::~MemoryActivity() {
    t_activity = previous_;
}

void EndForLackOfMemory(const char* detail) {
    // Threads that run out at once: the first one speaks and ends the process.
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        for (;;)
            pause();
    }
    char line[512];
    size_t length = 0;
    Append(line, sizeof line, length, "Tolvane: out of memory while ");
    Append(line, sizeof line, length, t_activity != nullptr ? t_activity : "running");
    if (detail != nullptr) {
        Append(line, sizeof line, length, " (");
        Append(line, sizeof line, length, detail);
        Append(line, sizeof line, length, ")");
    }
    Append(line, sizeof line, length,
           "; the program ends, the database on disk stays as it was last saved.\n");
    // One write, so that the line never mixes with others.
    (void)!write(STDERR_FILENO, line, length);
    _exit(kOutOfMemoryExitCode);
}

void OnAllocationRefused() {
    g_refused.fetch_add(1);
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    const unsigned long long used = AddressSpaceInUse();
    if (used + kNearlyExhaustedBytes >= limit.rlim_cur) EndForLackOfMemory();
}

unsigned long long RefusedAllocations() {
    return g_refused.load();
}

void InstallOutOfMemoryEnd() {
    std::terminate_handler previous = std::set_terminate(&OnTerminate);
    if (previous != &OnTerminate) g_previousTerminate = previous;
}

}  // namespace tolvane
