#include "tabledb/fork_join_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

// Every piece runs exactly once, also when two threads hand the pool jobs at the same time, and
// a job that throws ends with its exception after all its pieces ran.
TEST(ForkJoinPool, RunsEveryPieceOnceAndPassesFailuresOn) {
    ForkJoinPool pool(3);
    EXPECT_EQ(pool.Width(), 4);
    std::vector<std::atomic<int>> runs(5000);
    auto job = [&] {
        for (int round = 0; round < 20; ++round)
            pool.Run(250, [&](int32_t piece) { runs[size_t(round * 250 + piece)]++; });
    };
    std::thread other(job);
    job();
    other.join();
    for (const auto& count : runs)
        ASSERT_EQ(count.load(), 2);

    std::atomic<int> ran{0};
    EXPECT_THROW(pool.Run(100,
                          [&](int32_t piece) {
                              ++ran;
                              if (piece == 7) throw std::runtime_error("piece 7");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 100);
    pool.Run(0, [](int32_t) { FAIL(); });
}

// RunOnEach reaches every thread of the pool and the caller, each once (a thread that took two
// calls would leave another's memory untouched).
TEST(ForkJoinPool, RunOnEachCallsEveryThreadOnce) {
    for (const int threads : {0, 1, 3, 7}) {
        ForkJoinPool pool(threads);
        for (int round = 0; round < 3; ++round) {
            std::mutex lock;
            std::multiset<std::thread::id> callers;
            pool.RunOnEach([&] {
                std::lock_guard hold(lock);
                callers.insert(std::this_thread::get_id());
            });
            std::set<std::thread::id> distinct(callers.begin(), callers.end());
            EXPECT_EQ(callers.size(), size_t(pool.Width())) << threads << " threads";
            EXPECT_EQ(distinct.size(), callers.size()) << threads << " threads";
            EXPECT_EQ(distinct.count(std::this_thread::get_id()), 1u) << threads << " threads";
        }
    }
}

// Jobs of one piece (the caller's alone, no worker asked for), of a few, and of every thread
// follow one another from two callers: each piece runs once, and every worker still comes to
// each job that asks for all of them (one that skipped it would leave RunOnEach waiting).
TEST(ForkJoinPool, SmallJobsAndJobsOfEveryThreadFollowOneAnother) {
    ForkJoinPool pool(5);
    auto job = [&] {
        for (int round = 0; round < 300; ++round) {
            for (const int32_t count : {1, 2, 3, 40}) {
                std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
                pool.Run(count, [&](int32_t piece) { runs[size_t(piece)]++; });
                for (const auto& ran : runs)
                    ASSERT_EQ(ran.load(), 1) << count << " pieces, round " << round;
            }
            std::atomic<int> calls{0};
            pool.RunOnEach([&] { ++calls; });
            ASSERT_EQ(calls.load(), pool.Width()) << "round " << round;
        }
    };
    std::thread other(job);
    job();
    other.join();
}

}  // namespace
}  // namespace tolvane
