/*
 * Tests the cell conversions by building cells directly and reading them back. It covers text
 * through the number chain, fixed kinds through their own rules, doubles into text, truth words,
 * Base64 both ways, container cells into JSON text and bytes, and the report for an invalid tag.
 * Each cell is owned by a unique_ptr with CellDeleter, so it is released at the end of its
 * statement or scope.
 */
#include "util/tagged_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/message_box.h"
#include "util/base64.h"
#include "util/key_value_document.h"

namespace tolvane {
namespace {

using Cell = std::unique_ptr<TaggedValue, CellDeleter>;

Cell Text(std::u16string_view text) {
    return Cell(TaggedValue::NewText(text));
}

TEST(TaggedValue, TextCellsConvertThroughThePlainDecimalRules) {
    struct Case {
        std::u16string_view text;
        int32_t asInt;
        int64_t asInt64;
        double asDouble;
    };
    const Case cases[] = {
        {u"12.9", 12, 12, 12.9},
        {u"-5", -5, -5, -5.0},
        {u"12.", 12, 12, 12.0},
        {u"99999999999", 2147483647, 99999999999, 99999999999.0},
        {u"-99999999999", -2147483647 - 1, -99999999999, -99999999999.0},
        {u"99999999999999999999", 2147483647, std::numeric_limits<int64_t>::max(), 1e20},
        {u"abc", 0, 0, 0.0},
        {u"1.2.3", 1, 1, 1.2},  // not plain, no expression, no size: the fallback parse
        {u"3*4", 12, 12, 12.0},
        {u" 7", 7, 7, 7.0},
        {u"7.9+0", 7, 7, 7.9},
        {u"2KB", 2048, 2048, 2048.0},
        {u"5GB", 1073741824, 5368709120, 5368709120.0},  // int32 keeps the low 32 bits
        {u"", 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        // The cases are ASCII, so narrowing each unit gives a readable trace.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        Cell cell = Text(c.text);
        EXPECT_EQ(TaggedValue::ToInteger(cell.get()), c.asInt);
        EXPECT_EQ(TaggedValue::ToInt64(cell.get()), c.asInt64);
        EXPECT_DOUBLE_EQ(TaggedValue::ToDouble(cell.get()), c.asDouble);
    }
    // The plain reading keeps the full 64-bit value of a decimal text.
    EXPECT_EQ(TaggedValue::ToInt64Plain(Text(u"123456789012").get()), 123456789012);
}

TEST(TaggedValue, FixedCellsConvertAsTheirKindSays) {
    Cell boolTrue(TaggedValue::NewBool(true));
    Cell int2(TaggedValue::NewInt32(2));
    Cell int1(TaggedValue::NewInt32(1));
    Cell pointer(TaggedValue::NewPointer(0x1'0000'0005));
    Cell one(TaggedValue::NewDouble(1.0));
    Cell negative(TaggedValue::NewDouble(-7.9));
    Cell nan(TaggedValue::NewDouble(std::nan("")));
    Cell huge(TaggedValue::NewDouble(1e300));
    Cell int64(TaggedValue::NewInt64(std::numeric_limits<int64_t>::min()));
    Cell null(TaggedValue::NewNull());

    EXPECT_EQ(TaggedValue::ToInteger(boolTrue.get()), 1);
    EXPECT_EQ(TaggedValue::ToText(boolTrue.get()), u"true");
    EXPECT_EQ(TaggedValue::ToBool(int2.get()), 0);
    EXPECT_EQ(TaggedValue::ToBool(int1.get()), 1);
    EXPECT_EQ(TaggedValue::ToBool(one.get()), 1);
    EXPECT_EQ(TaggedValue::ToInteger(pointer.get()), 5);  // the low 32 bits
    EXPECT_EQ(TaggedValue::ToInt64(pointer.get()), 0x1'0000'0005);
    // -7.9 truncates toward zero to -7.
    EXPECT_EQ(TaggedValue::ToInteger(negative.get()), -7);
    // NaN reads as the int32 minimum, and 1e300 below reads as the int64 minimum.
    EXPECT_EQ(TaggedValue::ToInteger(nan.get()), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(TaggedValue::ToInt64(huge.get()), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(TaggedValue::ToText(int64.get()), u"-9223372036854775808");
    // ToBytes gives the raw little-endian payload: the int32 2 becomes 2, 0, 0, 0, and the bool
    // becomes one byte.
    EXPECT_EQ(TaggedValue::ToBytes(int2.get()), (ByteBuffer{2, 0, 0, 0}));
    EXPECT_EQ(TaggedValue::ToBytes(boolTrue.get()), (ByteBuffer{1}));

    std::u16string text = u"stale";
    // A null cell converts to an empty text and reports 1, a null pointer to empty and 0; both
    // clear the stale text.
    EXPECT_EQ(TaggedValue::ToText(text, null.get()), 1);
    EXPECT_EQ(text, u"");
    text = u"stale";
    EXPECT_EQ(TaggedValue::ToText(text, nullptr), 0);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(TaggedValue::ToInteger(nullptr), 0);
}

TEST(TaggedValue, DoubleTextsUseTheFifteenDigitForm) {
    // Doubles print with at most fifteen significant digits, with E notation for large and small
    // magnitudes, "0" for tiny values and -0, and INF for infinity.
    const std::pair<double, std::u16string_view> cases[] = {
        {0.0000005, u"0"},  {-0.0, u"0"},     {0.000001, u"0"},
        {100.0, u"100"},    {1e15, u"1E+15"}, {123456.789, u"123456.789"},
        {0.5, u"0.5"},      {3.14, u"3.14"},  {1e20, u"1E+20"},
        {5e-05, u"5E-05"},  {-2.5, u"-2.5"},  {1.0 / 3, u"0.333333333333333"},
        {HUGE_VAL, u"INF"},
    };
    for (const auto& [value, expected] : cases) {
        Cell cell(TaggedValue::NewDouble(value));
        EXPECT_EQ(TaggedValue::ToText(cell.get()), expected) << value;
    }
}

TEST(TaggedValue, TruthWords) {
    const std::pair<std::u16string_view, int32_t> cases[] = {
        {u" TRUE ", 1}, {u"真", 1}, {u"1", 1},  {u"True", 1},  {u"yes", 0},
        {u"2", 0},      {u"", 0},   {u"假", 0}, {u"false", 0}, {u"truth", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(TextToBool(text), expected);
        EXPECT_EQ(TaggedValue::ToBool(Text(text).get()), expected);
    }
}

TEST(TaggedValue, BytesTravelAsBase64Text) {
    const uint8_t four[] = {1, 2, 3, 250};
    Cell bytes(TaggedValue::NewBytes(four, 4));
    const std::u16string text = TaggedValue::ToText(bytes.get());
    // Four bytes make two Base64 groups, and the second is padded with "==" for its two missing
    // bytes.
    ASSERT_EQ(text.size(), 8u);
    EXPECT_EQ(text.substr(6), u"==");
    EXPECT_EQ(Base64Encode(four, 1).size(), 4u);
    EXPECT_EQ(Base64Encode(four, 0), u"");
    EXPECT_EQ(TaggedValue::ToText(Cell(TaggedValue::NewBytes(nullptr, 0)).get()), u"");

    // Line breaks at a group start are skipped; two characters without padding give one byte.
    std::u16string broken = text.substr(0, 4) + u"\r\n" + text.substr(4);
    EXPECT_EQ(TaggedValue::ToBytes(Text(broken).get()), ByteBuffer(four, four + 4));
    EXPECT_EQ(TaggedValue::ToBytes(Text(u"AQ").get()), (ByteBuffer{1}));

    // Lengths 0 to 7 cover every remainder modulo 3, so each padding case is round-tripped.
    for (size_t n = 0; n <= 7; ++n) {
        const ByteBuffer data = {0, 255, 128, 7, 63, 64, 1};
        const ByteBuffer slice(data.begin(), data.begin() + n);
        EXPECT_EQ(Base64Decode(Base64Encode(slice.data(), n)), slice) << n;
    }
}

TEST(TaggedValue, ContainerCellsReadAsCompactJson) {
    KeyValueTable table;
    table.SetInt(u"a", 1);
    const std::u16string json = u"{\"a\": 1}";
    ByteBuffer expected;
    for (char16_t unit : json) {
        expected.push_back(static_cast<uint8_t>(unit));
        expected.push_back(static_cast<uint8_t>(unit >> 8));
    }
    KeyValueTable outer;
    outer.SetTable(u"t", &table);
    // The inner table's JSON comes back as UTF-16LE bytes, low byte first, built the same way as
    // expected above.
    EXPECT_EQ(TaggedValue::ToBytes(outer.GetValue(u"t")), expected);
    EXPECT_EQ(outer.GetText(u"t"), json);
    // A table cell has no number and reads as 0.
    EXPECT_EQ(outer.GetInt(u"t"), 0);
}

TEST(TaggedValue, InvalidTagIsReportedAndNotFreed) {
    MessageBoxRecorder recorder;
    // Tag 10 matches no kind, so release reports it instead of freeing it.
    TaggedValue* bad = TaggedValue::Allocate(10, 4);
    指针处理::释放指针(bad);
    ASSERT_EQ(recorder.Count(), 1u);
    EXPECT_EQ(recorder.Requests()[0].caption, u"有内存没有释放!");
    EXPECT_EQ(TaggedValue::Tag(bad), 10);  // still readable: the block was left alone
    EXPECT_EQ(TaggedValue::ToText(bad), u"");
    // The test frees the block itself, since the release left it allocated.
    TaggedValue::FreeBlock(bad);
}

}  // namespace
}  // namespace tolvane
