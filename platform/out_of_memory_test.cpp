#include "platform/out_of_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace tolvane {
namespace {

// Runs `body` on a thread that says what it does, as the program's threads do.
void OnNamedThread(const std::function<void()>& body) {
    InstallOutOfMemoryEnd();
    std::thread thread([&] {
        const MemoryActivity activity("listing folders");
        body();
    });
    thread.join();
}

TEST(OutOfMemoryTest, WhatEscapesAThreadForWantOfMemoryEndsWithAClearWord) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* said;
    };
    const Case cases[] = {
        {"an allocation", [] { throw std::bad_alloc(); },
         "Tolvane: out of memory while listing folders; "},
        {"a thread that could not start",
         [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
         "Tolvane: out of memory while listing folders \\(a thread could not be started\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(OnNamedThread(c.body), ::testing::ExitedWithCode(kOutOfMemoryExitCode), c.said);
    }
    // Any other failure keeps its usual end.
    EXPECT_DEATH(OnNamedThread([] { throw std::runtime_error("not memory"); }), "not memory");
}

// The address space the process uses now, in bytes.
rlim_t AddressSpaceNow() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Sets an address-space limit `headroom` bytes above what is used, then reports a refusal.
void RefusedWithHeadroom(rlim_t headroom) {
    const rlimit limit{AddressSpaceNow() + headroom, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    const unsigned long long before = RefusedAllocations();
    OnAllocationRefused();
    _exit(RefusedAllocations() == before + 1 ? 0 : 11);
}

TEST(OutOfMemoryTest, ARefusedAllocationEndsTheProgramOnlyWhenTheLimitIsReached) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Next to the limit: the end, naming the thread's work (none here).
    EXPECT_EXIT(RefusedWithHeadroom(16u << 20), ::testing::ExitedWithCode(kOutOfMemoryExitCode),
                "Tolvane: out of memory while running; ");
    // One oversized request where plenty is left, or no limit at all: refused, counted, no end.
    EXPECT_EXIT(RefusedWithHeadroom(rlim_t{1} << 30), ::testing::ExitedWithCode(0), "");
    const unsigned long long before = RefusedAllocations();
    OnAllocationRefused();
    EXPECT_EQ(RefusedAllocations(), before + 1);
}

}  // namespace
}  // namespace tolvane
