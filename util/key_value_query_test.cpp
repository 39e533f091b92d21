/*
 * Table-driven tests that fix how KeyValueList splits text and how KeyValueTable types, reads and
 * writes query strings. Each case builds a fresh list or table. The ParseQueryString test instead
 * reuses one table, to show that every parse empties it before adding pairs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/key_value_document.h"

namespace tolvane {
namespace {

using ::testing::ElementsAreArray;

// Copies each item's text by index, so a whole list can be checked against an expected vector in
// one assertion.
std::vector<std::u16string> Items(const KeyValueList& list) {
    std::vector<std::u16string> items;
    for (int32_t i = 0; i < list.Count(); ++i)
        items.push_back(list.GetText(i));
    return items;
}

TEST(KeyValueListSplitText, Table) {
    struct Case {
        std::u16string_view text;
        std::u16string_view separator;
        std::vector<std::u16string> items;
    };
    // Empty items are dropped and blanks or control units after an item are trimmed, while leading
    // spaces stay. A multi-unit separator is matched whole, and an empty text or an empty
    // separator yields no items.
    const Case cases[] = {
        {u"/a/b/", u"/", {u"a", u"b"}},
        {u"a//b", u"/", {u"a", u"b"}},
        {u" a /b", u"/", {u" a", u"b"}},  // leading blanks stay, trailing ones go
        {u"a\t\x01/ \n/b", u"/", {u"a", u"b"}},
        {u"a:b::c", u"::", {u"a:b", u"c"}},
        {u"", u"/", {}},
        {u"abc", u"", {}},
        {u"abc", u"/", {u"abc"}},
    };
    for (const auto& c : cases) {
        KeyValueList list;
        // The stale item must be gone in every expected result, even the empty ones. That proves
        // SplitText replaces the list rather than appending, and its return value counts only the
        // new items.
        list.AppendText(u"left over");
        EXPECT_EQ(list.SplitText(c.text, c.separator), static_cast<int32_t>(c.items.size()));
        EXPECT_THAT(Items(list), ElementsAreArray(c.items));
    }
    EXPECT_EQ(KeyValueList().Count(), 0);
}

// Only a text-tagged value with at least one unit counts as non-empty. A missing key, an int, a
// bool and the empty text all report empty, and a single blank is not trimmed away.
TEST(KeyValueTableIsTextEmpty, OnlyANonEmptyTextCounts) {
    KeyValueTable table;
    table.SetInt(u"five", 5);
    table.SetText(u"empty", u"");
    table.SetText(u"blank", u" ");
    table.SetBool(u"flag", true);
    EXPECT_TRUE(table.IsTextEmpty(u"missing"));
    EXPECT_TRUE(table.IsTextEmpty(u"five"));
    EXPECT_TRUE(table.IsTextEmpty(u"empty"));
    EXPECT_TRUE(table.IsTextEmpty(u"flag"));
    EXPECT_FALSE(table.IsTextEmpty(u"blank"));
    EXPECT_TRUE(KeyValueTable().IsTextEmpty(u""));
}

TEST(KeyValueTableParseQueryString, DecodesTrimsAndTypesThePairs) {
    KeyValueTable table;
    // The percent escapes in wd are decoded before storing, and a value made only of digits is
    // typed as int32 rather than kept as text.
    ASSERT_TRUE(table.ParseQueryString(u"wd=%E4%B8%AD&pn=10"));
    EXPECT_EQ(table.GetText(u"wd"), u"中");
    EXPECT_EQ(TaggedValue::Tag(table.GetValue(u"pn")), kTagInt32);
    EXPECT_EQ(table.GetInt(u"pn"), 10);

    // A part without "=" is skipped; the name ends at the first "="; blanks around go.
    ASSERT_TRUE(table.ParseQueryString(u"a&=1&b=2=3& c = x "));
    EXPECT_FALSE(table.HasKey(u"a"));
    EXPECT_EQ(TaggedValue::Tag(table.GetValue(u"")), kTagInt32);
    EXPECT_EQ(table.GetInt(u""), 1);
    EXPECT_EQ(table.GetText(u"b"), u"2=3");
    EXPECT_EQ(table.GetText(u"c"), u"x");
    EXPECT_FALSE(table.HasKey(u"wd"));  // the table was emptied first

    // TRUE, True and 假 become bools and 1.50 becomes a double. 0012 becomes an int32 and loses its
    // leading zeros, while a number past the int32 range becomes an int64.
    ASSERT_TRUE(table.ParseQueryString(u"x=TRUE&y=假&z=1.50&w=0012&v=12345678901&x=True"));
    EXPECT_EQ(TaggedValue::Tag(table.GetValue(u"x")), kTagBool);
    EXPECT_TRUE(table.GetBool(u"x"));
    EXPECT_EQ(TaggedValue::Tag(table.GetValue(u"y")), kTagBool);
    EXPECT_FALSE(table.GetBool(u"y"));
    EXPECT_EQ(TaggedValue::Tag(table.GetValue(u"z")), kTagDouble);
    EXPECT_EQ(TaggedValue::ToDouble(table.GetValue(u"z")), 1.5);
    EXPECT_EQ(TaggedValue::Tag(table.GetValue(u"w")), kTagInt32);
    EXPECT_EQ(table.GetInt(u"w"), 12);
    EXPECT_EQ(TaggedValue::Tag(table.GetValue(u"v")), kTagInt64);
    EXPECT_EQ(table.GetInt64(u"v"), 12345678901);

    // Trimming comes before decoding, so escaped blanks stay.
    ASSERT_TRUE(table.ParseQueryString(u"q=%20x%20"));
    EXPECT_EQ(table.GetText(u"q"), u" x ");

    ASSERT_TRUE(table.ParseQueryString(u"a="));
    EXPECT_EQ(TaggedValue::Tag(table.GetValue(u"a")), kTagText);
    EXPECT_EQ(table.GetText(u"a"), u"");

    // An empty string, or one holding only separators, returns false yet still clears the table,
    // as the vanished keys a and k show.
    EXPECT_FALSE(table.ParseQueryString(u""));
    EXPECT_FALSE(table.HasKey(u"a"));
    table.SetInt(u"k", 1);
    EXPECT_FALSE(table.ParseQueryString(u"&&"));
    EXPECT_FALSE(table.HasKey(u"k"));
}

// Output is sorted by key. Encoding 1 percent-escapes keys and values and 0 writes them raw. Typed
// values are written in their typed form (1.50 comes back as 1.5), so the output need not echo the
// input.
TEST(KeyValueTableToQueryString, WritesTheEntriesInKeyOrder) {
    struct Case {
        std::u16string_view query;
        int32_t encoding;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {u"b=2&a=1", 1, u"a=1&b=2"},
        {u"z=1.50&y=假", 0, u"y=false&z=1.5"},
        {u"z=1.50&y=假", 1, u"y=false&z=1.5"},
        {u"wd=%E4%B8%AD%20%E6%96%87", 1, u"wd=%E4%B8%AD%20%E6%96%87"},
        {u"wd=%E4%B8%AD%20%E6%96%87", 0, u"wd=中 文"},
        {u"%E4%B8%AD=a%2Bb", 1, u"%E4%B8%AD=a%2Bb"},
        {u"", 1, u""},
    };
    for (const auto& c : cases) {
        KeyValueTable table;
        table.ParseQueryString(c.query);
        EXPECT_EQ(table.ToQueryString(c.encoding), c.expected);
    }
    // Escaping happens only on output: text set directly with a space and a non-ASCII character is
    // escaped under encoding 1 and written as is under 0.
    KeyValueTable table;
    table.SetText(u"wd", u"中 文");
    EXPECT_EQ(table.ToQueryString(1), u"wd=%E4%B8%AD%20%E6%96%87");
    EXPECT_EQ(table.ToQueryString(0), u"wd=中 文");
    EXPECT_EQ(KeyValueTable().ToQueryString(1), u"");
}

}  // namespace
}  // namespace tolvane
