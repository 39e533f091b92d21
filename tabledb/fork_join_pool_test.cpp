#include "tabledb/fork_join_pool.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace tolvane
