/*
 * Four threads each replace the query text 1000 times. Each replacement adds one to QuerySerial
 * under QueryLock, so the serial must grow by exactly 4000.
 */
#include "app/core/query_globals.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tolvane {
namespace {

TEST(QueryGlobals, EveryTextReplacementAdvancesTheSerial) {
    const int32_t before = QuerySerial.load();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([] {
            for (int i = 0; i < 1000; ++i)
                SetQueryText(u"abc");
        });
    }
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(QuerySerial.load() - before, 4000);
    EXPECT_EQ(CopyQueryText(), u"abc");
}

}  // namespace
}  // namespace tolvane
