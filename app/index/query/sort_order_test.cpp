#include "app/index/query/sort_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace tolvane {
namespace {

class SortOrderTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(u"名称"); }
    void TearDown() override { Reset(u""); }
    static void Reset(std::u16string column) {
        std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
        SortOrderIds.clear();
        SortColumn = std::move(column);
    }
};

TEST_F(SortOrderTest, AppendsOnlyWhileAColumnIsChosen) {
    EXPECT_EQ(AppendToSortOrder(5), 1);
    EXPECT_EQ(SortOrderIds, (std::vector<int32_t>{5}));
    for (const std::u16string column : {u"不排序", u""}) {
        Reset(column);
        EXPECT_EQ(AppendToSortOrder(7), 1);
        EXPECT_TRUE(SortOrderIds.empty());
    }
}

TEST_F(SortOrderTest, RemovesTheFirstOccurrenceOnly) {
    SortOrderIds = {3, 9, 3};
    EXPECT_EQ(RemoveFromSortOrder(3), 1);
    EXPECT_EQ(SortOrderIds, (std::vector<int32_t>{9, 3}));
    EXPECT_EQ(RemoveFromSortOrder(42), 0);
    EXPECT_EQ(SortOrderIds, (std::vector<int32_t>{9, 3}));
}

TEST_F(SortOrderTest, ARemovalOfManyTakesWhatOneByOneWould) {
    SortOrderIds = {3, 9, 3, 5, 3, 9};
    EXPECT_EQ(RemoveFromSortOrder(std::vector<int32_t>{3, 42, 9, 3}), 3);
    EXPECT_EQ(SortOrderIds, (std::vector<int32_t>{5, 3, 9}));
    EXPECT_EQ(RemoveFromSortOrder(std::vector<int32_t>{}), 0);

    // Few ids and many take different ways; both leave what one by one would.
    const std::vector<int32_t> order = {4, 8, 1, 8, 6, 2, 4, 7, 8, 0, 5, 1};
    for (const std::vector<int32_t>& ids : std::vector<std::vector<int32_t>>{
             {8}, {8, 4}, {8, 8, 9, 1}, {8, 8, 9, 1, 4, 0, 3}, {1, 1, 1, 2, 4, 5, 6, 7, 8, 8}}) {
        std::vector<int32_t> expected = order;
        for (const int32_t id : ids) {
            const auto it = std::find(expected.begin(), expected.end(), id);
            if (it != expected.end()) expected.erase(it);
        }
        SortOrderIds = order;
        EXPECT_EQ(RemoveFromSortOrder(ids), static_cast<int32_t>(order.size() - expected.size()));
        EXPECT_EQ(SortOrderIds, expected) << ids.size() << " ids";
    }
}

TEST_F(SortOrderTest, ConcurrentAppendsAndRemovalsLoseNothing) {
    constexpr int kPerThread = 2000;
    std::thread appender([] {
        for (int i = 0; i < kPerThread; ++i)
            AppendToSortOrder(i);
    });
    std::thread other([] {
        for (int i = kPerThread; i < 2 * kPerThread; ++i)
            AppendToSortOrder(i);
    });
    // Removals race with the appends; only ids that are already in the list can go.
    int removed = 0;
    for (int i = 0; i < kPerThread; i += 2) {
        while (RemoveFromSortOrder(i) == 0)
            std::this_thread::yield();
        ++removed;
    }
    appender.join();
    other.join();

    std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
    ASSERT_EQ(SortOrderIds.size(), size_t(2 * kPerThread - removed));
    std::vector<int32_t> sorted = SortOrderIds;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    for (int32_t id : sorted)
        EXPECT_TRUE(id >= kPerThread || id % 2 == 1) << id;
}

}  // namespace
}  // namespace tolvane
