#include "tabledb/narrow_cells.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "tabledb/mem_table.h"
#include "tabledb/table_file_test_util.h"

namespace tolvane {
namespace {

using testing_files::ReadBytes;
using testing_files::ScratchFolder;

// A date of whole seconds, formed as the index forms its write times.
double Date(int64_t day, int32_t second, int32_t millisecond = 0) {
    return static_cast<double>(day) + (second + millisecond / 1000.0) / 86400.0;
}

struct Values {
    int64_t size;
    double time;
    bool whole;  // both fit a code of their own, else neither
};

// Sizes and times at and beside every edge of the codes, in both fields at once.
const Values kValues[] = {
    {0, 0.0, true},
    {1, Date(45000, 1), true},
    {-1, Date(21915, 0), true},                              // folder; the first coded second
    {0xEFFFFFFELL, Date(68518, 32638), true},                // the largest coded values
    {4096, Date(45000, 86399), true},
    {0xEFFFFFFFLL, Date(45000, 3600, 1), false},             // needs its bytes: a millisecond
    {int64_t{5} << 32, Date(21914, 86399), false},           // beyond 4 GiB; before 1960
    {-2, Date(68518, 32639), false},                         // past the coded seconds
    {std::numeric_limits<int64_t>::min(), -0.0, false},
    {std::numeric_limits<int64_t>::max(), std::numeric_limits<double>::quiet_NaN(), false},
    {int64_t{1} << 40, -657434.25, false},                   // before the day count's origin
    {-4096, 1e300, false},
    {int64_t{1} << 62, Date(45000, 7) + 1e-9, false},        // close to a second, not on it
};

// A table of two number fields, narrowed or not.
struct NumberTable : MemTable {
    explicit NumberTable(bool narrow) {
        AddField(u"size", FieldTypeInt64, 0);
        AddField(u"time", FieldTypeDouble, 0);
        if (narrow) {
            EXPECT_TRUE(NarrowField(0));
            EXPECT_TRUE(NarrowField(1));
        }
    }
};

void Put(MemTable& table, int32_t id, int64_t size, double time) {
    ASSERT_EQ(table.SetValue(id, 0, &size, sizeof size), 1);
    ASSERT_EQ(table.SetValue(id, 1, &time, sizeof time), 1);
}

void ExpectValues(const MemTable& table, int32_t id, const Values& v) {
    EXPECT_EQ(table.GetInt64(id, 0), v.size) << id;
    EXPECT_EQ(std::bit_cast<uint64_t>(table.GetDouble(id, 1)), std::bit_cast<uint64_t>(v.time))
        << id << " " << v.time;
    EXPECT_EQ(table.NumberColumn(0).Int64(id), v.size) << id;
    EXPECT_EQ(std::bit_cast<uint64_t>(table.NumberColumn(1).Double(id)),
              std::bit_cast<uint64_t>(v.time))
        << id;
}

TEST(NarrowCells, EveryValueReadsAndSavesExactlyAsAPlainField) {
    ScratchFolder dir;
    NumberTable plain(false);
    for (const Values& v : kValues)
        Put(plain, plain.NewRecordId(), v.size, v.time);
    ASSERT_EQ(plain.SaveFile(dir.File16("plain.db")), 1);

    // Narrowed after the values were stored (as after a load), and before (as while building).
    MemTable after;
    ASSERT_EQ(after.LoadFile(dir.File16("plain.db")), 1);
    ASSERT_FALSE(after.IsNarrow(0));
    ASSERT_TRUE(after.NarrowField(0));
    ASSERT_TRUE(after.NarrowField(1));
    NumberTable before(true);
    for (const Values& v : kValues)
        Put(before, before.NewRecordId(), v.size, v.time);

    for (const MemTable* table : {static_cast<const MemTable*>(&after), static_cast<const MemTable*>(&before)}) {
        EXPECT_EQ(table->CellSize(0), 4);
        EXPECT_EQ(table->CellSize(1), 4);
        EXPECT_EQ(table->Column<int64_t>(0), nullptr) << "codes are not values";
        EXPECT_EQ(table->Column<uint32_t>(1), nullptr) << "codes are not values";
        size_t sides = 0;
        for (int32_t id = 0; id < static_cast<int32_t>(std::size(kValues)); ++id) {
            ExpectValues(*table, id, kValues[id]);
            sides += kValues[id].whole ? 0 : 2;
        }
        EXPECT_EQ(table->NarrowSideCount(0) + table->NarrowSideCount(1), sides);
    }
    ASSERT_EQ(after.SaveFile(dir.File16("after.db")), 1);
    ASSERT_EQ(before.SaveFile(dir.File16("before.db")), 1);
    EXPECT_EQ(ReadBytes(dir.File("after.db")), ReadBytes(dir.File("plain.db")));
    EXPECT_EQ(ReadBytes(dir.File("before.db")), ReadBytes(dir.File("plain.db")));

    MemTable copy;
    copy.CopyFrom(before);
    for (int32_t id = 0; id < static_cast<int32_t>(std::size(kValues)); ++id)
        ExpectValues(copy, id, kValues[id]);
}

TEST(NarrowCells, ReplacedAndDeletedValuesGiveTheirBytesBack) {
    NumberTable table(true);
    const int32_t a = table.NewRecordId();
    const int32_t b = table.NewRecordId();
    Put(table, a, int64_t{9} << 32, Date(45000, 1, 5));
    Put(table, b, int64_t{7} << 32, Date(45000, 2, 5));
    Put(table, a, int64_t{8} << 32, Date(45000, 1, 6));  // its own entries take the new value
    EXPECT_EQ(table.NarrowSideCount(0) + table.NarrowSideCount(1), 4u);
    Put(table, a, 10, Date(45000, 1));
    EXPECT_EQ(table.NarrowSideCount(0) + table.NarrowSideCount(1), 2u);
    ASSERT_EQ(table.DeleteRecord(b), 1);
    EXPECT_EQ(table.NarrowSideCount(0) + table.NarrowSideCount(1), 0u);
    // The freed slot comes back empty; freed entries serve the next values.
    ASSERT_EQ(table.NewRecordId(), b);
    EXPECT_EQ(table.GetInt64(b, 0), 0);
    EXPECT_EQ(table.GetDouble(b, 1), 0.0);
    Put(table, b, int64_t{6} << 32, Date(45000, 3, 5));
    ExpectValues(table, a, {10, Date(45000, 1), true});
    ExpectValues(table, b, {int64_t{6} << 32, Date(45000, 3, 5), false});
    table.Clear(false);
    EXPECT_EQ(table.NarrowSideCount(0) + table.NarrowSideCount(1), 0u);
    EXPECT_TRUE(table.IsNarrow(0));
    table.Clear(true);
    EXPECT_FALSE(table.IsNarrow(0));
}

TEST(NarrowCells, SortsByTheValuesNotTheCodes) {
    NumberTable plain(false);
    NumberTable narrow(true);
    std::vector<int32_t> ids;
    for (const Values& v : kValues) {
        if (std::isnan(v.time)) continue;  // NaN has no place in an order
        ids.push_back(plain.NewRecordId());
        Put(plain, ids.back(), v.size, v.time);
        Put(narrow, narrow.NewRecordId(), v.size, v.time);
    }
    for (const char16_t* field : {u"size", u"time"}) {
        for (int32_t up : {0, 1}) {
            std::vector<int32_t> expected = ids;
            std::vector<int32_t> got = ids;
            plain.SortIds(expected, field, up);
            narrow.SortIds(got, field, up);
            EXPECT_EQ(got, expected);
        }
    }
}

TEST(NarrowCells, OnlyNumberFieldsNarrow) {
    MemTable table;
    table.AddField(u"i", FieldTypeInt32, 0);
    table.AddField(u"t", FieldTypeUtf8Text, 0);
    EXPECT_FALSE(table.NarrowField(0));
    EXPECT_FALSE(table.NarrowField(1));
    EXPECT_FALSE(table.NarrowField(2));
    EXPECT_FALSE(table.NumberColumn(0));
    EXPECT_EQ(table.CellSize(0), 4);
}

}  // namespace
}  // namespace tolvane
