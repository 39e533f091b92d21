/*
 * Tests the extra-row store through its public functions: how inserts group rows by mark, the
 * order of collected ids, clearing by search serial across the int32 wrap, and DeleteResultRow's
 * first-occurrence rule. The store, QuerySerial and VisibleResultIds are globals, so the fixture
 * empties the store around each test and the serial test resets QuerySerial at its end.
 */
#include "app/results/extra_rows.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/core/query_globals.h"

#include "app/results/result_list.h"

namespace tolvane {
namespace {

ExtraRow Row(std::u16string key, int32_t order = 0) {
    ExtraRow row;
    row.key = std::move(key);
    row.order = order;
    return row;
}

// Keys in store order, removed rows included, so a key's position is its store index.
std::vector<std::u16string> StoreKeys() {
    std::vector<std::u16string> keys;
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    for (const auto& row : ExtraRowStore.rows)
        keys.push_back(row.key);
    return keys;
}

class ExtraRowsTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearExtraRows(); }
    void TearDown() override { ClearExtraRows(); }
};

TEST_F(ExtraRowsTest, APluginsRowsStayTogether) {
    InsertExtraRow(u"A", 1, Row(u"a1"));
    InsertExtraRow(u"A", 1, Row(u"a2"));
    InsertExtraRow(u"B", 1, Row(u"b1"));
    InsertExtraRow(u"A", 1, Row(u"a3"));
    EXPECT_EQ(StoreKeys(), (std::vector<std::u16string>{u"a1", u"a2", u"a3", u"b1"}));
    // Prepends: a0 goes before a1 at index 0, b0 before b1 at index 4, and c1, with no C rows, to
    // the head.
    InsertExtraRow(u"A", 0, Row(u"a0"));
    InsertExtraRow(u"B", 0, Row(u"b0"));
    InsertExtraRow(u"C", 0, Row(u"c1"));
    EXPECT_EQ(StoreKeys(),
              (std::vector<std::u16string>{u"c1", u"a0", u"a1", u"a2", u"a3", u"b0", u"b1"}));
    // A removed row neither anchors nor ends a group.
    ASSERT_EQ(RemoveExtraRow(1), 1);  // a0
    // With a0 at index 1 removed, the first live A row is a1 at index 2, so a- is inserted there.
    InsertExtraRow(u"A", 0, Row(u"a-"));
    EXPECT_EQ(StoreKeys()[2], u"a-");
}

TEST_F(ExtraRowsTest, CollectsOrderedRowsFirstAndSkipsRemovedOnes) {
    InsertExtraRow(u"P", 1, Row(u"r100", 100));
    InsertExtraRow(u"P", 1, Row(u"r2", 2));
    InsertExtraRow(u"P", 1, Row(u"plain1"));
    InsertExtraRow(u"P", 1, Row(u"rneg", -1));
    InsertExtraRow(u"P", 1, Row(u"plain2"));
    InsertExtraRow(u"P", 1, Row(u"gone", 50));
    // Index 5 is the row "gone", since every insert here appends, so its order 50 must not show
    // up.
    ASSERT_EQ(RemoveExtraRow(5), 1);

    // Starts non-empty to show that the call empties ids first.
    std::vector<int32_t> ids = {123};
    CollectExtraRowIds(ids);
    // Orders 100, 2 and -1 (indexes 0, 1, 3) lead, the negative order after the positive ones,
    // then the unordered rows 2 and 4 in store order.
    EXPECT_EQ(ids, (std::vector<int32_t>{~0, ~1, ~3, ~2, ~4}));

    ExtraRow out;
    ASSERT_EQ(GetExtraRow(5, out), 1);
    EXPECT_EQ(out.removed, 1);
    EXPECT_EQ(GetExtraRow(6, out), 0);
    EXPECT_EQ(GetExtraRow(-1, out), 0);
    EXPECT_EQ(RemoveExtraRow(99), 0);
}

TEST_F(ExtraRowsTest, TheStartOfASearchClearsOnlyRowsOfOlderSearches) {
    struct Case {
        int32_t starting;      // the serial of the search that starts
        int32_t rowSerials[3]; // rows added for these serials, keys "0", "1", "2"
        std::vector<std::u16string> kept;
    };
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const Case cases[] = {
        {5, {4, 5, 6}, {u"1", u"2"}},            // its own row and a newer one stay
        {5, {1, 2, 3}, {}},
        {kMin, {kMax, kMin, kMin + 1}, {u"1", u"2"}},  // the serial wrapped
        {kMax, {kMax - 1, kMax, kMin}, {u"1", u"2"}},
    };
    for (const Case& c : cases) {
        ClearExtraRows();
        for (int i = 0; i < 3; ++i) {
            // QuerySerial must equal the row's serial, or InsertExtraRowForSerial refuses the row.
            QuerySerial.store(c.rowSerials[i]);
            ASSERT_EQ(InsertExtraRowForSerial(c.rowSerials[i], u"P", 1,
                                              Row(std::u16string(1, u'0' + i))),
                      1);
        }
        // This row has no serial, so every case drops it.
        InsertExtraRow(u"H", 1, Row(u"host"));  // the host's own rows go at every start
        ClearExtraRowsBefore(c.starting);
        EXPECT_EQ(StoreKeys(), c.kept) << c.starting;
    }
    // A row replaced for a serial belongs to that serial from then on.
    ClearExtraRows();
    QuerySerial.store(7);
    ASSERT_EQ(InsertExtraRowForSerial(7, u"P", 1, Row(u"r")), 1);
    QuerySerial.store(8);
    ASSERT_EQ(ReplaceExtraRowForSerial(8, u"P", u"r", Row(u"r")), 1);
    ClearExtraRowsBefore(8);
    EXPECT_EQ(StoreKeys(), (std::vector<std::u16string>{u"r"}));
    // Resets the global serial so it does not carry into later tests.
    QuerySerial.store(0);
}

TEST_F(ExtraRowsTest, DeleteResultRowTakesOnlyTheFirstOccurrence) {
    InsertExtraRow(u"P", 1, Row(u"x"));
    {
        std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
        VisibleResultIds = {~0, 4, 7, 4};
    }
    // Only the 4 at position 1 goes; the later 4 stays.
    EXPECT_EQ(DeleteResultRow(4, 0, 0), 1);
    EXPECT_EQ(DeleteResultRow(9, 0, 0), 0);
    EXPECT_EQ(DeleteResultRow(~0, 0, 0), 1);
    ExtraRow row;
    ASSERT_EQ(GetExtraRow(0, row), 1);
    EXPECT_EQ(row.removed, 0);  // a vanished-file style deletion touches only the list
    std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
    EXPECT_EQ(VisibleResultIds, (std::vector<int32_t>{7, 4}));
}

}  // namespace
}  // namespace tolvane
