/*
 * Tests the edits of the sort order. Appends land only while a column is chosen. Removals take
 * first occurrences, one id or many at once. A result list that borrows the order through
 * LendSortOrder must end exactly as a copy would, across StopLendingSortOrder and under concurrent
 * readers, appenders and removers. The fixture resets the order, the column and the result list
 * before and after each test, taking SortOrderLock before VisibleResultIdsLock.
 */
#include "app/index/query/sort_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "app/results/result_list.h"

namespace tolvane {
namespace {

class SortOrderTest : public ::testing::Test {
  protected:
    // A chosen column makes AppendToSortOrder actually add ids.
    void SetUp() override { Reset(u"名称"); }
    // No column chosen and both lists empty, for whatever runs next.
    void TearDown() override { Reset(u""); }
    static void Reset(std::u16string column) {
        std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
        SortOrderIds.clear();
        SortColumn = std::move(column);
        // Taken after SortOrderLock, the lock order sort_order.h requires.
        std::lock_guard<std::mutex> shown(VisibleResultIdsLock);
        VisibleResultIds.clear();
    }
    // The result list shows the whole order: borrowed, or as a copy.
    static void ShowOrder(std::vector<int32_t> order, bool borrowed) {
        std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
        SortOrderIds = std::move(order);
        // LendSortOrder needs SortOrderLock held, as it is here; the other branch builds the list
        // from the ids directly.
        IdList list = borrowed ? LendSortOrder() : IdList(SortOrderIds);
        std::lock_guard<std::mutex> shown(VisibleResultIdsLock);
        // The list is installed under the result list's lock, the only lock its readers take.
        VisibleResultIds = std::move(list);
    }
    static std::vector<int32_t> Visible() {
        std::lock_guard<std::mutex> shown(VisibleResultIdsLock);
        return {VisibleResultIds.begin(), VisibleResultIds.end()};
    }
    static bool VisibleBorrows() {
        std::lock_guard<std::mutex> shown(VisibleResultIdsLock);
        return VisibleResultIds.Borrows();
    }
};

TEST_F(SortOrderTest, AppendsOnlyWhileAColumnIsChosen) {
    EXPECT_EQ(AppendToSortOrder(5), 1);
    EXPECT_EQ(SortOrderIds, (std::vector<int32_t>{5}));
    // The no-order caption and the empty column both mean slot order: the append still returns 1
    // but the order stays empty.
    for (const std::u16string column : {u"不排序", u""}) {
        Reset(column);
        EXPECT_EQ(AppendToSortOrder(7), 1);
        EXPECT_TRUE(SortOrderIds.empty());
    }
}

TEST_F(SortOrderTest, RemovesTheFirstOccurrenceOnly) {
    // Only the first 3 goes; an absent id returns 0 and changes nothing.
    SortOrderIds = {3, 9, 3};
    EXPECT_EQ(RemoveFromSortOrder(3), 1);
    EXPECT_EQ(SortOrderIds, (std::vector<int32_t>{9, 3}));
    EXPECT_EQ(RemoveFromSortOrder(42), 0);
    EXPECT_EQ(SortOrderIds, (std::vector<int32_t>{9, 3}));
}

TEST_F(SortOrderTest, ARemovalOfManyTakesWhatOneByOneWould) {
    SortOrderIds = {3, 9, 3, 5, 3, 9};
    // {3,42,9,3} on {3,9,3,5,3,9}: the first 3 goes, 42 is absent, the first 9 goes, then the next
    // 3, leaving {5,3,9} and a count of 3.
    EXPECT_EQ(RemoveFromSortOrder(std::vector<int32_t>{3, 42, 9, 3}), 3);
    EXPECT_EQ(SortOrderIds, (std::vector<int32_t>{5, 3, 9}));
    EXPECT_EQ(RemoveFromSortOrder(std::vector<int32_t>{}), 0);

    // Few ids and many take different ways; both leave what one by one would.
    // Ids far apart (a plug-in row's are negative) and ids that are all out before the end.
    const std::vector<int32_t> order = {4, 8, 1, 8, 6, 2, 4, 7, 8, 0, 5, 1, -3, INT32_MAX};
    // Each expected order comes from one find-and-erase per id: the one-by-one reference that the
    // bulk removal must equal, with repeated ids, absent ids and the int32 extremes.
    for (const std::vector<int32_t>& ids : std::vector<std::vector<int32_t>>{
             {8}, {8, 4}, {8, 8, 9, 1}, {8, 8, 9, 1, 4, 0, 3}, {1, 1, 1, 2, 4, 5, 6, 7, 8, 8},
             {8, 4, 8, 1, 6}, {-3, 1, 1, 9, 5}, {INT32_MIN, INT32_MAX, 8, 2, 0}}) {
        std::vector<int32_t> expected = order;
        for (const int32_t id : ids) {
            const auto it = std::find(expected.begin(), expected.end(), id);
            if (it != expected.end()) expected.erase(it);
        }
        SortOrderIds = order;
        // The count is how much the order shrank, so absent ids add nothing.
        EXPECT_EQ(RemoveFromSortOrder(ids), static_cast<int32_t>(order.size() - expected.size()));
        EXPECT_EQ(SortOrderIds, expected) << ids.size() << " ids";
    }
}

// The list the empty box shows may borrow the order's ids: appends and removals must leave it
// just as they leave a copy (appended records unlisted, each removed id gone once), without
// making it copy them.
TEST_F(SortOrderTest, ABorrowingListEndsAsACopyWould) {
    // visible and orderAfter are the final lists; leftTheList holds each removal's return value.
    struct Case {
        std::vector<int32_t> order;
        std::vector<int32_t> appended;
        std::vector<std::vector<int32_t>> removals;
        std::vector<int32_t> visible;
        std::vector<int32_t> orderAfter;
        std::vector<int32_t> leftTheList;  // per removal
    };
    // Second case: 6 leaves the order but was appended after the list was made, so 0 ids leave the
    // list; then 2 leaves both, giving 1.
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, {6, 7}, {{3}}, {1, 2, 4, 5}, {1, 2, 4, 5, 6, 7}, {1}},
        {{1, 2, 3, 4, 5}, {6, 7}, {{6}, {2}}, {1, 3, 4, 5}, {1, 3, 4, 5, 7}, {0, 1}},
        {{1, 2, 3, 4, 5}, {6, 7}, {{7, 1, 9, 5, 6, 42}}, {2, 3, 4}, {2, 3, 4}, {2}},
        {{3, 9, 3, 5}, {3}, {{3}, {3, 3, 3, 3, 3}}, {9, 5}, {9, 5}, {1, 1}},
        {{3, 9, 3, 5}, {}, {{}, {8}}, {3, 9, 3, 5}, {3, 9, 3, 5}, {0, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {9}, {{1, 2, 3, 4, 6}}, {5, 7, 8}, {5, 7, 8, 9}, {5}},
    };
    for (const Case& test : cases) {
        // Every case runs against a copy and against a borrowing list; both must give the same
        // lists and counts.
        for (const bool borrowed : {false, true}) {
            ShowOrder(test.order, borrowed);
            for (const int32_t id : test.appended)
                AppendToSortOrder(id);
            std::vector<int32_t> left;
            for (const std::vector<int32_t>& ids : test.removals)
                left.push_back(RemoveFromSortOrderAndResults(ids));
            const std::string where =
                "case " + std::to_string(&test - cases) + (borrowed ? ", borrowed" : ", copy");
            EXPECT_EQ(Visible(), test.visible) << where;
            EXPECT_EQ(SortOrderIds, test.orderAfter) << where;
            EXPECT_EQ(left, test.leftTheList) << where;
            // The edits must not make a borrowing list take a copy, nor make a copy borrow.
            EXPECT_EQ(VisibleBorrows(), borrowed) << where;
        }
    }
}

// Before the order is rebuilt or reversed, a list borrowing it keeps what it shows; the order's
// later edits reach that list as they would a copy.
TEST_F(SortOrderTest, AListBorrowingTheOrderKeepsItsIdsWhenTheOrderIsRebuilt) {
    for (const bool keepIds : {false, true}) {
        ShowOrder({1, 2, 3}, true);
        // 4 goes into the order but stays out of what the borrowing list shows.
        AppendToSortOrder(4);
        {
            std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
            // Ending the loan hands the list its shown ids before the reversal, so the reversal
            // cannot reorder what the list shows.
            StopLendingSortOrder(keepIds);
            std::reverse(SortOrderIds.begin(), SortOrderIds.end());
        }
        const std::vector<int32_t> reversed = {4, 3, 2, 1};
        EXPECT_EQ(SortOrderIds, keepIds ? reversed : std::vector<int32_t>());
        EXPECT_EQ(Visible(), (std::vector<int32_t>{1, 2, 3}));
        AppendToSortOrder(5);
        // 2 leaves both; 5 entered the order after the loan ended and never reached the list, so 1
        // id leaves it. With keepIds false the order held only 5, so it ends empty.
        EXPECT_EQ(RemoveFromSortOrderAndResults({2, 5}), 1);
        EXPECT_EQ(Visible(), (std::vector<int32_t>{1, 3}));
        const std::vector<int32_t> reversedLeft = {4, 3, 1};
        EXPECT_EQ(SortOrderIds, keepIds ? reversedLeft : std::vector<int32_t>());
        // Lent anew, the order is shown whole again.
        {
            std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
            // A fresh loan covers the whole current order again.
            IdList list = LendSortOrder();
            std::lock_guard<std::mutex> shown(VisibleResultIdsLock);
            VisibleResultIds = std::move(list);
        }
        EXPECT_EQ(Visible(), SortOrderIds);
    }
}

// Edits of a lent order race with readers of the list borrowing it and with new loans.
TEST_F(SortOrderTest, ALentOrderIsEditedUnderTheListsLock) {
    constexpr int kIds = 2000;
    std::vector<int32_t> order(kIds);
    for (int32_t i = 0; i < kIds; ++i)
        order[static_cast<size_t>(i)] = i;
    ShowOrder(order, true);
    std::atomic<bool> done{false};
    // The reader holds only VisibleResultIdsLock, as readers of a borrowing list do; every id it
    // sees must lie within the ids ever written.
    std::thread reader([&] {
        while (!done.load()) {
            std::lock_guard<std::mutex> shown(VisibleResultIdsLock);
            for (const int32_t id : VisibleResultIds)
                ASSERT_TRUE(id >= 0 && id < 2 * kIds) << id;
        }
    });
    std::thread appender([] {
        for (int32_t i = kIds; i < 2 * kIds; ++i)
            AppendToSortOrder(i);
    });
    // Removes every even id below kIds and ends the loan at 0, 500, 1000 and 1500, so the list
    // stops borrowing partway through the race.
    for (int32_t i = 0; i < kIds; i += 2) {
        EXPECT_EQ(RemoveFromSortOrderAndResults({i}), 1);
        if (i % 500 == 0) {
            std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
            StopLendingSortOrder(true);
        }
    }
    appender.join();
    done.store(true);
    reader.join();
    std::vector<int32_t> odd;
    for (int32_t i = 1; i < kIds; i += 2)
        odd.push_back(i);
    // The list held the first 2000 ids and lost only the even ones; appended ids never enter it.
    EXPECT_EQ(Visible(), odd);
    std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
    // 2000 first ids minus 1000 even ones plus 2000 appended gives 3000.
    EXPECT_EQ(SortOrderIds.size(), size_t(kIds / 2 + kIds));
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
        // A removal of an id the appender has not yet added returns 0, so the loop yields until it
        // is present.
        while (RemoveFromSortOrder(i) == 0)
            std::this_thread::yield();
        ++removed;
    }
    appender.join();
    other.join();

    std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
    // 4000 appended minus 1000 removed gives 3000.
    ASSERT_EQ(SortOrderIds.size(), size_t(2 * kPerThread - removed));
    std::vector<int32_t> sorted = SortOrderIds;
    std::sort(sorted.begin(), sorted.end());
    // No id appears twice, and no even id below kPerThread survives.
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    for (int32_t id : sorted)
        EXPECT_TRUE(id >= kPerThread || id % 2 == 1) << id;
}

}  // namespace
}  // namespace tolvane
