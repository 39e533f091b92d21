#include "app/results/extra_rows.h"

#include <gtest/gtest.h>

#include "app/results/result_list.h"

namespace tolvane {
namespace {

ExtraRow Row(std::u16string key, int32_t order = 0) {
    ExtraRow row;
    row.key = std::move(key);
    row.order = order;
    return row;
}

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
    InsertExtraRow(u"A", 0, Row(u"a0"));
    InsertExtraRow(u"B", 0, Row(u"b0"));
    InsertExtraRow(u"C", 0, Row(u"c1"));
    EXPECT_EQ(StoreKeys(),
              (std::vector<std::u16string>{u"c1", u"a0", u"a1", u"a2", u"a3", u"b0", u"b1"}));
    // A removed row neither anchors nor ends a group.
    ASSERT_EQ(RemoveExtraRow(1), 1);  // a0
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
    ASSERT_EQ(RemoveExtraRow(5), 1);

    std::vector<int32_t> ids = {123};
    CollectExtraRowIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{~0, ~1, ~3, ~2, ~4}));

    ExtraRow out;
    ASSERT_EQ(GetExtraRow(5, out), 1);
    EXPECT_EQ(out.removed, 1);
    EXPECT_EQ(GetExtraRow(6, out), 0);
    EXPECT_EQ(GetExtraRow(-1, out), 0);
    EXPECT_EQ(RemoveExtraRow(99), 0);
}

TEST_F(ExtraRowsTest, DeleteResultRowTakesOnlyTheFirstOccurrence) {
    InsertExtraRow(u"P", 1, Row(u"x"));
    {
        std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
        VisibleResultIds = {~0, 4, 7, 4};
    }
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
