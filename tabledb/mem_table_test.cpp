/*
 * Tests MemTable's schema checks, packed record layout, value stores, per-type getter conversions,
 * record id reuse, clearing, copying and list stores, and ends with CompareTextUnits. Fields come
 * first in each test, because SetValue and every getter find a cell through the layout that the
 * field list defines. Records come from NewRecordId, and an id only becomes live once something is
 * stored in it. Freed ids wait in a queue and come back in the order they were deleted, before any
 * new slot is made.
 */
#include "tabledb/mem_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "util/key_value_document.h"

namespace tolvane {
namespace {

// Each refused AddField returns -1 and overwrites the error text, so starting it as "old" proves a
// message was written. The reserved name is refused in any letter case, while "ab" and "AB" are
// both accepted, so ordinary names are compared case-sensitively.
TEST(MemTableSchema, AddFieldRefusesReservedDuplicateAndBadTypes) {
    struct Case {
        std::u16string name;
        uint8_t type;
        int32_t length;
        std::u16string message;
    };
    // Types 0 and 11 are both outside the known codes, and a fixed text of length 0 is refused
    // before anything is added.
    const Case cases[] = {
        {u"id", FieldTypeInt32, 0, u"[ ID ]为内部占用字段,无法使用!"},
        {u"Id", FieldTypeInt32, 0, u"[ ID ]为内部占用字段,无法使用!"},
        {u"iD", FieldTypeText, 0, u"[ ID ]为内部占用字段,无法使用!"},
        {u"ab", FieldTypeInt8, 0, u"[ ab ] 字段已存在,无法添加!"},
        {u"fix", FieldTypeFixedText, 0, u"[ fix ] 定长文本长度,必须大于0,无法添加!"},
        {u"t0", 0, 0, u"[ t0 ] 未知的数据类型!"},
        {u"t11", 11, 0, u"[ t11 ] 未知的数据类型!"},
    };
    MemTable table;
    ASSERT_EQ(table.AddField(u"ab", FieldTypeInt32, 0), 0);
    ASSERT_EQ(table.AddField(u"AB", FieldTypeInt32, 0), 1) << "names are case-sensitive";
    for (const Case& c : cases) {
        std::u16string error = u"old";
        EXPECT_EQ(table.AddField(c.name, c.type, c.length, &error), -1);
        EXPECT_EQ(error, c.message);
    }
    // Only the two accepted fields exist; none of the refusals added one.
    EXPECT_EQ(table.FieldCount(), 2);
    // The error pointer may be left out, and the refusal still returns -1.
    EXPECT_EQ(table.AddField(u"x", 11, 0), -1) << "no error text is fine";
}

// Offsets follow from the sizes with no padding: int8 at 0 takes 1 byte, double at 1 ends at 9,
// int32 at 9 ends at 13, and a fixed text of 3 units takes 3×2 bytes plus a 2-byte NUL, 8 bytes,
// ending the record at 21.
TEST(MemTableSchema, LayoutPacksFieldsWithoutAlignment) {
    MemTable table;
    table.AddField(u"a", FieldTypeInt8, 0);
    table.AddField(u"b", FieldTypeDouble, 0);
    table.AddField(u"c", FieldTypeInt32, 0);
    table.AddField(u"d", FieldTypeFixedText, 3);
    EXPECT_EQ(table.GetFieldOffset(0), 0);
    EXPECT_EQ(table.GetFieldOffset(1), 1);
    EXPECT_EQ(table.GetFieldOffset(2), 9);
    EXPECT_EQ(table.GetFieldOffset(3), 13);
    EXPECT_EQ(table.RecordSize(), 21);
    // Indexes out of range do not fail: the offset of field 4 reads 0 and the type of field -1
    // reads 1.
    EXPECT_EQ(table.GetFieldOffset(4), 0);
    EXPECT_EQ(table.GetFieldType(-1), 1);
    // FindField matches names case-sensitively, as AddField does.
    EXPECT_EQ(table.FindField(u"c"), 2);
    EXPECT_EQ(table.FindField(u"C"), -1);
}

// Adding fields after records exist must reshape every row while keeping each record's values; the
// new cells read as zero or empty, and a deleted slot stays dead.
TEST(MemTableSchema, AddingAFieldKeepsStoredValues) {
    MemTable table;
    table.AddField(u"n", FieldTypeInt64, 0);
    table.AddField(u"t", FieldTypeText, 0);
    for (int64_t i = 0; i < 3; ++i) {
        int32_t id = table.NewRecordId();
        int64_t value = 1000 + i;
        // The raw form takes a pointer and a byte count that must match the field's width, 8 for
        // an int64; success returns 1.
        ASSERT_EQ(table.SetValue(id, 0, &value, 8), 1);
        ASSERT_EQ(table.SetValue(id, 1, u"text" + std::u16string(1, u'0' + i)), 1);
    }
    // Deleting id 1 before the schema change checks that reshaping does not bring a freed slot
    // back to life.
    table.DeleteRecord(1);
    ASSERT_EQ(table.AddField(u"late", FieldTypeInt32, 0), 2);
    ASSERT_EQ(table.AddField(u"later", FieldTypeUtf8Text, 0), 3);
    for (int32_t id : {0, 2}) {
        EXPECT_EQ(table.GetInt64(id, 0), 1000 + id);
        EXPECT_EQ(table.GetText(id, 1), u"text" + std::u16string(1, u'0' + id));
        EXPECT_EQ(table.GetInt32(id, 2), 0);
        EXPECT_EQ(table.GetText(id, 3), u"");
    }
    EXPECT_FALSE(table.IsLive(1));
}

// SetValue returns 0 on every refusal; only an overlong text and a size that does not fit the type
// write a message.
TEST(MemTableRecords, SetValueRefusals) {
    MemTable table;
    std::u16string error;
    // With no fields yet, field 0 does not exist.
    EXPECT_EQ(table.SetValue(table.NewRecordId(), 0, u"x", &error), 0) << "no such field";

    table.AddField(u"fix", FieldTypeFixedText, 4);  // 10 bytes: 4 units and a NUL
    table.AddField(u"n", FieldTypeInt32, 0);
    table.AddField(u"t", FieldTypeText, 0);
    int32_t id = table.NewRecordId();
    EXPECT_EQ(table.SetValue(id, 0, u"abcd", &error), 1);
    EXPECT_EQ(table.GetText(id, 0), u"abcd");
    // Five units exceed the 4-unit capacity, and the old "abcd" does not survive the refusal.
    EXPECT_EQ(table.SetValue(id, 0, u"abcde", &error), 0);
    EXPECT_EQ(error, u"当前写入文本,长度超出限制!");
    EXPECT_EQ(table.GetText(id, 0), u"") << "a refused fixed text leaves the field empty";

    int32_t other = table.NewRecordId();
    int64_t eight = 5;
    // Eight bytes are offered to an int32 field, so the store is refused with the type message.
    EXPECT_EQ(table.SetValue(other, 1, &eight, 8, &error), 0);
    EXPECT_EQ(error, u"未知字段类型?");
    // A record from NewRecordId becomes live on its first store attempt, even one refused for its
    // size, and its cells stay zero.
    ASSERT_TRUE(table.IsLive(other)) << "the refused store still made the record";
    EXPECT_EQ(table.GetInt32(other, 1), 0);

    error = u"kept";
    // A slot that was never made, a field past the end, null data with a nonzero length and a
    // negative length are all refused without touching the error text.
    EXPECT_EQ(table.SetValue(99, 1, &eight, 4, &error), 0);
    EXPECT_EQ(table.SetValue(other, 7, &eight, 4, &error), 0);
    EXPECT_EQ(table.SetValue(other, 2, nullptr, 3, &error), 0);
    EXPECT_EQ(table.SetValue(other, 2, u"ab", -1, &error), 0);
    EXPECT_EQ(error, u"kept") << "range and argument refusals carry no message";
}

// Storing an empty text or zero bytes drops the old value and leaves the cell all zero, a null
// reference that every getter reads as empty or 0.
TEST(MemTableRecords, EmptyTextsStoreNull) {
    MemTable table;
    table.AddField(u"t", FieldTypeText, 0);
    table.AddField(u"u", FieldTypeUtf8Text, 0);
    table.AddField(u"b", FieldTypeBytes, 0);
    int32_t id = table.NewRecordId();
    table.SetValue(id, 0, u"old");
    table.SetValue(id, 1, u"old");
    table.SetValue(id, 2, "xy", 2);
    EXPECT_EQ(table.SetValue(id, 0, u""), 1);
    EXPECT_EQ(table.SetValue(id, 1, u""), 1);
    EXPECT_EQ(table.SetValue(id, 2, nullptr, 0), 1);
    for (int32_t field = 0; field < 3; ++field) {
        const uint8_t* at = table.GetFieldPointer(id, field);
        ASSERT_NE(at, nullptr);
        // No cell of these three types is wider than the eight zero bytes it is compared against.
        EXPECT_EQ(std::memcmp(at, "\0\0\0\0\0\0\0\0", size_t(table.CellSize(field))), 0)
            << "field " << field;
        EXPECT_EQ(table.GetText(id, field), u"");
        EXPECT_EQ(table.GetInt64(id, field), 0);
    }
    // The UTF-8 field keeps no text at all, so GetUtf8 gives null rather than an empty string.
    EXPECT_EQ(table.GetUtf8(id, 1), nullptr);
}

// The raw store of a UTF-8 field takes UTF-16 units and counts its length in units, so 3 units of
// "文件abc" store "文件a", which reads back the same in both forms.
TEST(MemTableRecords, Utf8StoreIsBoundedByItsLength) {
    MemTable table;
    table.AddField(u"u", FieldTypeUtf8Text, 0);
    int32_t id = table.NewRecordId();
    const std::u16string text = u"文件abc";
    ASSERT_EQ(table.SetValue(id, 0, text.data(), 3), 1);
    EXPECT_EQ(table.GetText(id, 0), u"文件a");
    EXPECT_STREQ(table.GetUtf8(id, 0), "文件a");
    // A NUL inside the length ends the text there.
    const char16_t withNul[] = {u'x', 0, u'y'};
    // The length is 3, but the NUL at unit 1 cuts the stored text to "x".
    table.SetValue(id, 0, withNul, 3);
    EXPECT_EQ(table.GetText(id, 0), u"x");
}

// A bytes cell holds a pointer to a block that begins with a 4-byte count, followed by the bytes
// themselves.
TEST(MemTableRecords, BytesAndFixedTextRoundTrip) {
    MemTable table;
    table.AddField(u"b", FieldTypeBytes, 0);
    table.AddField(u"f", FieldTypeFixedText, 2);
    int32_t id = table.NewRecordId();
    const uint8_t bytes[] = {0, 1, 2, 0xFF};
    table.SetValue(id, 0, bytes, 4);
    table.SetValue(id, 1, u"ok");
    // Field 0 sits at offset 0, so the cell is read here directly as a pointer.
    const uint8_t* block = *reinterpret_cast<uint8_t* const*>(table.GetFieldPointer(id, 0));
    int32_t count;
    std::memcpy(&count, block, 4);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::memcmp(block + 4, bytes, 4), 0);
    // GetText of a bytes field is empty, even when bytes are stored.
    EXPECT_EQ(table.GetText(id, 0), u"") << "byte strings have no text form";
    EXPECT_EQ(table.GetText(id, 1), u"ok");
}

// One record per row: what every getter makes of one stored value.
TEST(MemTableGetters, ConversionsByType) {
    // AddField returns each field's position, 0 to 9 in order, and the cases below use these as
    // field indexes.
    MemTable table;
    const int32_t i8 = table.AddField(u"i8", FieldTypeInt8, 0);
    const int32_t i16 = table.AddField(u"i16", FieldTypeInt16, 0);
    const int32_t i32 = table.AddField(u"i32", FieldTypeInt32, 0);
    const int32_t b = table.AddField(u"b", FieldTypeBool, 0);
    const int32_t i64 = table.AddField(u"i64", FieldTypeInt64, 0);
    const int32_t dbl = table.AddField(u"d", FieldTypeDouble, 0);
    const int32_t txt = table.AddField(u"t", FieldTypeText, 0);
    const int32_t u8 = table.AddField(u"u", FieldTypeUtf8Text, 0);
    const int32_t fix = table.AddField(u"f", FieldTypeFixedText, 30);
    const int32_t bin = table.AddField(u"x", FieldTypeBytes, 0);
    constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
    constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

    struct Case {
        int32_t field;
        std::vector<uint8_t> raw;  // for number fields
        std::u16string text;       // for text fields
        int64_t asInt64;
        int32_t asInt32;
        double asDouble;
        std::u16string asText;
    };
    // raw copies a value's exact bytes, so each case stores exactly its type's width through the
    // raw SetValue.
    auto raw = [](auto value) {
        std::vector<uint8_t> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        return bytes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Numbers: the bool byte reads signed, so 0xFF gives -1, and only byte 1 prints "true". An
    // int32 read keeps an int64's low 32 bits, so 0x100000005 gives 5 and the int64 minimum gives
    // 0. Doubles truncate toward zero (-2.9 gives -2) and give the type's minimum when out of
    // range or NaN, so 3e9 fits an int64 but not an int32. Double text keeps 15 significant digits
    // (123456.789012346), prints 1e-7 as "0" and prints 1e20 as "1E+20".
    const std::vector<Case> cases = {
        {i8, raw(int8_t{-5}), {}, -5, -5, -5.0, u"-5"},
        {i16, raw(int16_t{-300}), {}, -300, -300, -300.0, u"-300"},
        {i32, raw(int32_t{kMin32}), {}, kMin32, kMin32, kMin32, u"-2147483648"},
        {b, raw(uint8_t{1}), {}, 1, 1, 1.0, u"true"},
        {b, raw(uint8_t{2}), {}, 2, 2, 2.0, u"false"},
        {b, raw(uint8_t{0xFF}), {}, -1, -1, -1.0, u"false"},
        {i64, raw(int64_t{0x100000005}), {}, 0x100000005, 5, 4294967301.0, u"4294967301"},
        {i64, raw(int64_t{-1}), {}, -1, -1, -1.0, u"-1"},
        {i64, raw(kMin64), {}, kMin64, 0, -9223372036854775808.0, u"-9223372036854775808"},
        {dbl, raw(1e-7), {}, 0, 0, 1e-7, u"0"},
        {dbl, raw(0.1), {}, 0, 0, 0.1, u"0.1"},
        {dbl, raw(-2.9), {}, -2, -2, -2.9, u"-2.9"},
        {dbl, raw(1e20), {}, kMin64, kMin32, 1e20, u"1E+20"},
        {dbl, raw(3e9), {}, 3000000000, kMin32, 3e9, u"3000000000"},
        {dbl, raw(nan), {}, kMin64, kMin32, nan, u"NAN"},
        {dbl,
         raw(123456.789012345678),
         {},
         123456,
         123456,
         123456.789012345678,
         u"123456.789012346"},
        {txt, {}, u"  -12abc", -12, -12, -12.0, u"  -12abc"},
        {txt, {}, u"99999999999999999999", kMax64, kMax32, 1e20, u"99999999999999999999"},
        {txt, {}, u"-99999999999999999999", kMin64, kMin32, -1e20, u"-99999999999999999999"},
        {txt, {}, u"\t+7.5e1", 7, 7, 75.0, u"\t+7.5e1"},
        {txt, {}, u"\x01 3", 3, 0, 0.0, u"\x01 3"},
        {txt, {}, u"x", 0, 0, 0.0, u"x"},
        {u8, {}, u"-2147483649", -2147483649, kMin32, -2147483649.0, u"-2147483649"},
        {u8, {}, u"名称 12", 0, 0, 0.0, u"名称 12"},
        {fix, {}, u"42", 42, 42, 42.0, u"42"},
    };
    // Texts: leading blanks and tabs are skipped, the leading number is taken, and parsing
    // saturates at the bounds, so twenty nines give the int64 and int32 maximums. "+7.5e1" gives 7
    // as an integer but 75 as a double. A leading control unit gives 3 as an int64 but 0
    // otherwise, and text that does not start with a number gives 0. Each row gets its own record
    // and is stored as text when it has no raw bytes.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        int32_t id = table.NewRecordId();
        if (c.raw.empty()) {
            ASSERT_EQ(table.SetValue(id, c.field, c.text), 1) << i;
        } else {
            ASSERT_EQ(table.SetValue(id, c.field, c.raw.data(), int32_t(c.raw.size())), 1) << i;
        }
        EXPECT_EQ(table.GetInt64(id, c.field), c.asInt64) << "case " << i;
        EXPECT_EQ(table.GetInt32(id, c.field), c.asInt32) << "case " << i;
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(table.GetDouble(id, c.field))) << "case " << i;
        } else {
            EXPECT_EQ(table.GetDouble(id, c.field), c.asDouble) << "case " << i;
        }
        EXPECT_EQ(table.GetText(id, c.field), c.asText) << "case " << i;
    }
    // Byte strings, empty slots and bad indexes read as zero values.
    int32_t id = table.NewRecordId();
    // Four cases read as zero values: a stored bytes field, field 99, id -1, and id + 1, which was
    // never handed out. Only the live bytes cell has a field pointer.
    table.SetValue(id, bin, "12", 2);
    for (auto [rid, field] : {std::pair{id, bin}, {id, 99}, {-1, i8}, {id + 1, i8}}) {
        EXPECT_EQ(table.GetInt64(rid, field), 0);
        EXPECT_EQ(table.GetInt32(rid, field), 0);
        EXPECT_EQ(table.GetDouble(rid, field), 0.0);
        EXPECT_EQ(table.GetText(rid, field), u"");
        EXPECT_EQ(table.GetFieldPointer(rid, field) == nullptr, field != bin);
    }
}

// Ids 7, 3 and 9 are queued in the order they were deleted. NewRecordId hands them out in that
// order first, and only then makes the new slot 10.
TEST(MemTableRecords, FreedIdsAreReusedFirstInFirstOut) {
    MemTable table;
    table.AddField(u"n", FieldTypeInt32, 0);
    for (int i = 0; i < 10; ++i) {
        int32_t id = table.NewRecordId();
        table.SetValue(id, 0, &i, 4);
    }
    for (int32_t id : {7, 3, 9})
        EXPECT_EQ(table.DeleteRecord(id), 1);
    // Deleting a slot that is already empty returns 0 without queueing it a second time, so it
    // cannot be handed out twice; ids out of range return 0 as well.
    EXPECT_EQ(table.DeleteRecord(3), 0) << "an empty slot is not queued twice";
    EXPECT_EQ(table.DeleteRecord(10), 0);
    EXPECT_EQ(table.DeleteRecord(-1), 0);
    // RecordCount counts only live records: 10 made minus 3 deleted.
    EXPECT_EQ(table.RecordCount(), 7);
    EXPECT_EQ(table.NewRecordId(), 7);
    EXPECT_EQ(table.NewRecordId(), 3);
    EXPECT_EQ(table.NewRecordId(), 9);
    EXPECT_EQ(table.NewRecordId(), 10);
}

// A fresh table is clean, and Clear on a table with no fields returns 0 and leaves it so. AddField
// marks the table dirty even when it then refuses the type.
TEST(MemTableRecords, DirtyAndClear) {
    MemTable table;
    EXPECT_FALSE(table.IsDirty());
    EXPECT_EQ(table.Clear(false), 0) << "a table without fields is left alone";
    EXPECT_FALSE(table.IsDirty());
    EXPECT_EQ(table.AddField(u"x", 77, 0), -1);
    EXPECT_TRUE(table.IsDirty()) << "marked before the type was checked";

    table.AddField(u"t", FieldTypeText, 0);
    for (int i = 0; i < 3; ++i)
        table.SetValue(table.NewRecordId(), 0, u"v");
    table.DeleteRecord(1);
    // Clear(false) drops every slot, record and queued id but keeps the fields; Clear(true) also
    // drops the fields and their names.
    EXPECT_EQ(table.Clear(false), 1);
    EXPECT_EQ(table.SlotCount(), 0);
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(table.FieldCount(), 1);
    EXPECT_EQ(table.NewRecordId(), 0) << "the free queue was emptied too";
    EXPECT_EQ(table.Clear(true), 1);
    EXPECT_EQ(table.FieldCount(), 0);
    EXPECT_EQ(table.FindField(u"t"), -1);
}

// CopyFrom copies values, texts and byte blocks into storage of its own, along with dead slots and
// the free queue, but not the file path.
TEST(MemTableRecords, CopyIsDeepAndUnbound) {
    MemTable source;
    source.AddField(u"t", FieldTypeText, 0);
    source.AddField(u"b", FieldTypeBytes, 0);
    source.AddField(u"u", FieldTypeUtf8Text, 0);
    for (int i = 0; i < 3; ++i) {
        int32_t id = source.NewRecordId();
        source.SetValue(id, 0, u"t" + std::u16string(1, u'0' + i));
        source.SetValue(id, 1, "bytes", 5);
        source.SetValue(id, 2, u"名");
    }
    source.DeleteRecord(1);
    MemTable copy;
    copy.CopyFrom(source);
    // A change to the source after the copy must not show in the copy.
    source.SetValue(0, 0, u"changed");
    EXPECT_EQ(copy.GetText(0, 0), u"t0");
    EXPECT_EQ(copy.GetText(2, 2), u"名");
    EXPECT_FALSE(copy.IsLive(1));
    EXPECT_EQ(copy.NewRecordId(), 1);
    EXPECT_TRUE(copy.Path().empty());
}

// SetRecordFromList stores each key into the field of that name, converting to the field's type.
// Integers keep their low bytes (300 gives 44, 70000 gives 4464), the int 3 becomes the double
// 3.0, a UTF-8 field takes the int's text, and bytes become a block with a count in front.
TEST(MemTableRecords, SetRecordFromListConvertsByFieldType) {
    MemTable table;
    const int32_t i8 = table.AddField(u"i8", FieldTypeInt8, 0);
    const int32_t i16 = table.AddField(u"i16", FieldTypeInt16, 0);
    const int32_t on = table.AddField(u"on", FieldTypeBool, 0);
    const int32_t i64 = table.AddField(u"i64", FieldTypeInt64, 0);
    const int32_t dbl = table.AddField(u"dbl", FieldTypeDouble, 0);
    const int32_t name = table.AddField(u"名称", FieldTypeUtf8Text, 0);
    const int32_t blob = table.AddField(u"blob", FieldTypeBytes, 0);
    KeyValueTable values;
    values.SetInt(u"i8", 300);     // low byte: 44
    values.SetInt(u"i16", 70000);  // low 16 bits: 4464
    values.SetBool(u"on", true);
    values.SetInt64(u"i64", -(int64_t{1} << 40));
    values.SetInt(u"dbl", 3);
    values.SetInt(u"名称", 42);  // stored in its text form
    const uint8_t bytes[] = {1, 2, 3};
    values.SetBytes(u"blob", bytes, 3);
    const int32_t id = table.NewRecordId();
    std::u16string error;
    ASSERT_EQ(table.SetRecordFromList(id, values, &error), 1);
    EXPECT_EQ(table.GetInt32(id, i8), 44);
    EXPECT_EQ(table.GetInt32(id, i16), 4464);
    EXPECT_EQ(table.GetText(id, on), u"true");
    EXPECT_EQ(table.GetInt64(id, i64), -(int64_t{1} << 40));
    EXPECT_EQ(table.GetDouble(id, dbl), 3.0);
    EXPECT_EQ(table.GetText(id, name), u"42");
    const uint8_t* block;  // the field sits at an odd offset
    // memcpy reads the pointer whatever its alignment. The block starts with the count 3, low byte
    // first, followed by the three bytes.
    std::memcpy(&block, table.GetFieldPointer(id, blob), sizeof block);
    EXPECT_EQ(std::memcmp(block, "\3\0\0\0\1\2\3", 7), 0);
}

TEST(MemTableRecords, SetRecordFromListFailures) {
    MemTable table;
    table.AddField(u"a", FieldTypeInt32, 0);
    table.AddField(u"b", FieldTypeText, 0);
    table.AddField(u"c", FieldTypeFixedText, 2);
    const int32_t id = table.NewRecordId();
    std::u16string error;

    KeyValueTable values;
    values.SetInt(u"a", 1);
    // id + 1 was never handed out, so the whole list is refused with the missing-id message.
    EXPECT_EQ(table.SetRecordFromList(id + 1, values, &error), 0);
    EXPECT_EQ(error, u"ID不存在!");

    values.SetText(u"b", u"x");
    values.SetText(u"zz", u"?");
    // The key zz matches no field, so the list is refused before any store, and the record stays
    // not live.
    EXPECT_EQ(table.SetRecordFromList(id, values, &error), 0);
    EXPECT_EQ(error, u"数据库中,并不存在字段: [zz] 不存在!");
    EXPECT_FALSE(table.IsLive(id)) << "nothing was stored";

    // Keys go in ascending order: a and b are stored before c is refused, without a message.
    KeyValueTable tooLong;
    tooLong.SetInt(u"a", 7);
    tooLong.SetText(u"b", u"kept");
    tooLong.SetText(u"c", u"xyz");
    error = u"before";
    EXPECT_EQ(table.SetRecordFromList(id, tooLong, &error), 0);
    EXPECT_EQ(error, u"before");
    EXPECT_EQ(table.GetInt32(id, 0), 7);
    EXPECT_EQ(table.GetText(id, 1), u"kept");
    // Field c is left empty because its 3 units exceed the 2-unit capacity.
    EXPECT_EQ(table.GetText(id, 2), u"");
}

// Code units are compared as unsigned values, the result is -1, 0 or 1, and a proper prefix sorts
// first. So 'Z' (0x5A) sorts before 'a' (0x61), é (0xE9) sorts after e, and U+FFFF sorts after a.
TEST(CompareTextUnits, UnsignedUnitsAndPrefixes) {
    EXPECT_EQ(CompareTextUnits(u"ab", u"a"), 1);
    EXPECT_EQ(CompareTextUnits(u"a", u"ab"), -1);
    EXPECT_EQ(CompareTextUnits(u"same", u"same"), 0);
    EXPECT_EQ(CompareTextUnits(u"\u00e9", u"e"), 1);
    EXPECT_EQ(CompareTextUnits(u"Z", u"a"), -1);
    EXPECT_EQ(CompareTextUnits(u"\uffff", u"a"), 1);
}

}  // namespace
}  // namespace tolvane
