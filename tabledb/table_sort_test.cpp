/*
 * Checks MemTable::SortIds on every sortable field type and CollectNameHashes on live and deleted
 * records. Fill builds a table whose record ids follow the order of the given values. Sorted sorts
 * a copy of an id list, so every call in a test starts from the same input. Expected lists follow
 * from the keys and, for equal keys, from the sorter's scheme, so a change to the sorter changes
 * them too.
 */
#include <gtest/gtest.h>

#include "platform/message_box.h"
#include "tabledb/mem_table.h"

namespace tolvane {
namespace {

using Ids = std::vector<int32_t>;

// A table with one field of `type` and one record per value, in id order.
template <typename T>
void Fill(MemTable& table, uint8_t type, const std::vector<T>& values, int32_t length = 0) {
    // The field is named k, the name Sorted uses by default; length goes to AddField as its third
    // argument and matters only for the fixed-text table.
    const int32_t field = table.AddField(u"k", type, length);
    for (const T& value : values) {
        const int32_t id = table.NewRecordId();
        if constexpr (std::is_same_v<T, std::u16string>) {
            // ASSERT_EQ returns only from Fill, so a failed store still lets the calling test go
            // on.
            ASSERT_EQ(table.SetValue(id, field, value), 1);
        } else {
            ASSERT_EQ(table.SetValue(id, field, &value, int32_t(sizeof value)), 1);
        }
    }
}

Ids Sorted(const MemTable& table, Ids ids, int32_t ascending, std::u16string_view field = u"k") {
    table.SortIds(ids, field, ascending);
    return ids;
}

TEST(SortIds, OrdersByFieldInBothDirections) {
    MemTable table;
    Fill<int32_t>(table, FieldTypeInt32, {0, 0, 30, 0, 10, 0, 0, 0, 0, 20});
    // Keys are 30 at id 2, 10 at id 4 and 20 at id 9; a zero flag sorts descending, 30, 20, 10,
    // giving 2, 9, 4.
    EXPECT_EQ(Sorted(table, {4, 2, 9}, 0), (Ids{2, 9, 4}));
    EXPECT_EQ(Sorted(table, {4, 2, 9}, 1), (Ids{4, 9, 2}));
    EXPECT_EQ(Sorted(table, {4, 2, 9}, -3), (Ids{4, 9, 2})) << "any non-zero flag is ascending";
}

// Equal keys end where the sorter's scheme leaves them, for every key type alike: keys 5, 3,
// 5, 3 give ids 3, 1, 0, 2 ascending and 2, 0, 3, 1 descending.
TEST(SortIds, EveryKeyTypeFollowsTheSorterScheme) {
    const Ids ids = {0, 1, 2, 3};
    const Ids up = {3, 1, 0, 2}, down = {2, 0, 3, 1};
    const std::vector<std::u16string> texts = {u"5", u"3", u"5", u"3"};
    std::vector<std::unique_ptr<MemTable>> tables;
    auto add = [&](auto fill) {
        tables.push_back(std::make_unique<MemTable>());
        fill(*tables.back());
    };
    add([](MemTable& t) { Fill<int8_t>(t, FieldTypeInt8, {5, 3, 5, 3}); });
    // Bool keys sort as signed bytes, the same way as Int8.
    add([](MemTable& t) { Fill<uint8_t>(t, FieldTypeBool, {5, 3, 5, 3}); });
    add([](MemTable& t) { Fill<int16_t>(t, FieldTypeInt16, {5, 3, 5, 3}); });
    add([](MemTable& t) { Fill<int32_t>(t, FieldTypeInt32, {5, 3, 5, 3}); });
    add([](MemTable& t) { Fill<int64_t>(t, FieldTypeInt64, {5, 3, 5, 3}); });
    add([](MemTable& t) { Fill<double>(t, FieldTypeDouble, {5, 3, 5, 3}); });
    add([&](MemTable& t) { Fill(t, FieldTypeText, texts); });
    add([&](MemTable& t) { Fill(t, FieldTypeUtf8Text, texts); });
    add([&](MemTable& t) {
        t.AddField(u"pad", FieldTypeInt8, 0);  // puts the inline text at an odd offset
        Fill(t, FieldTypeFixedText, texts, 3);
    });
    for (size_t i = 0; i < tables.size(); ++i) {
        // Every table holds the same keys under a different field type, so all of them must give
        // the same two lists.
        EXPECT_EQ(Sorted(*tables[i], ids, 1), up) << "table " << i;
        EXPECT_EQ(Sorted(*tables[i], ids, 0), down) << "table " << i;
    }
}

TEST(SortIds, UnsortableRequestsLeaveTheList) {
    MemTable table;
    table.AddField(u"n", FieldTypeInt32, 0);
    // The byte-string field k is field 1, after n.
    Fill<int32_t>(table, FieldTypeBytes, {3, 2, 1});
    const Ids ids = {2, 0, 1};
    EXPECT_EQ(Sorted(table, ids, 1, u""), ids);
    EXPECT_EQ(Sorted(table, ids, 1, u"nope"), ids);
    EXPECT_EQ(Sorted(table, ids, 1, u"K"), ids) << "names compare exactly";
    EXPECT_EQ(Sorted(table, ids, 1, u"k"), ids) << "byte strings have no order";
    // A list of fewer than two ids returns before any key is read.
    EXPECT_EQ(Sorted(table, {2}, 1, u"n"), Ids{2});
}

TEST(SortIds, TextOrders) {
    const std::vector<std::u16string> names = {u"abc", u"中文", u"Zed", u""};
    MemTable wide, utf8;
    Fill(wide, FieldTypeText, names);
    Fill(utf8, FieldTypeUtf8Text, names);
    // Deleting id 2 removes Zed, so that record sorts like an empty slot.
    wide.DeleteRecord(2);
    utf8.DeleteRecord(2);
    // UTF-16 orders by unsigned units (capitals first); UTF-8 by signed bytes, so a name that
    // starts with a byte of 0x80 or more comes before every ASCII name. Empty texts and deleted
    // records have the smallest key.
    EXPECT_EQ(Sorted(wide, {0, 1, 2, 3}, 1), (Ids{2, 3, 0, 1}));
    // 中文 in UTF-8 begins with a byte of 0x80 or more, which is negative when signed, so id 1 comes
    // before abc.
    EXPECT_EQ(Sorted(utf8, {0, 1, 2, 3}, 1), (Ids{2, 3, 1, 0}));
    const Ids down = Sorted(wide, {0, 1, 2, 3}, 0);
    // Only the first two ids are checked: the deleted record and the empty text tie at the
    // smallest key.
    EXPECT_EQ(Ids(down.begin(), down.begin() + 2), (Ids{1, 0}));
}

TEST(SortIds, IdsOutsideTheTableSortAsEmpty) {
    MemTable table;
    Fill<int32_t>(table, FieldTypeInt32, {-5, 7});
    // Id 99 has no cell, so its key is 0, which falls between -5 at id 0 and 7 at id 1.
    EXPECT_EQ(Sorted(table, {1, 99, 0}, 1), (Ids{0, 99, 1}));
}

TEST(CollectNameHashes, LiveRecordsInSlotOrder) {
    MemTable table;
    table.AddField(u"名称", FieldTypeUtf8Text, 0);
    table.AddField(u"名称哈希值", FieldTypeInt32, 0);
    for (int32_t i = 0; i < 5; ++i) {
        int32_t hash = 100 + i;
        // Field 1 is the hash field; records 0 to 4 get hashes 100 to 104.
        table.SetValue(table.NewRecordId(), 1, &hash, 4);
    }
    table.DeleteRecord(1);
    table.DeleteRecord(3);
    Ids ids = {9}, hashes;
    EXPECT_EQ(table.CollectNameHashes(ids, hashes), 1);
    // ids is sized to the slot count, 5, and keeps zeros after the three live ids; only hashes is
    // cut down to the live count.
    EXPECT_EQ(ids, (Ids{0, 2, 4, 0, 0}));
    EXPECT_EQ(hashes, (Ids{100, 102, 104}));

    // Collects the message box requests made below, read back through Count and Requests.
    MessageBoxRecorder boxes;
    MemTable plain;
    plain.AddField(u"名称", FieldTypeUtf8Text, 0);
    Ids untouched = {1, 2};
    // Without the hash field the call returns 0 before it touches either list.
    EXPECT_EQ(plain.CollectNameHashes(untouched, hashes), 0);
    EXPECT_EQ(untouched, (Ids{1, 2}));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, u"不存在的字段:名称哈希值");
    EXPECT_EQ(boxes.Requests()[0].caption, u"信息:");
}

}  // namespace
}  // namespace tolvane
