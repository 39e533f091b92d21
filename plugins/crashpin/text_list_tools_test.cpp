/*
 * Table-driven tests for the text and list helpers, each failing case reported with its input
 * through U8. The list tests build lists step by step and compare Dump output, so each step relies
 * on the order of the calls before it.
 */
#include "plugins/crashpin/text_list_tools.h"

#include <gtest/gtest.h>

#include "plugins/crashpin/crashpin_test_util.h"

namespace tolvane::crashpin {
namespace {

// The last case shows that braces, a CJK unit and a control unit such as 0x01 pass through
// unescaped; only the five special units become pairs.
TEST(EscapeText, WritesTheFiveSpecialUnitsAsPairs) {
    struct Case {
        std::u16string text;
        std::u16string escaped;
    } cases[] = {
        {u"", u""},           {u"\\", u"\\\\"},    {u"\"", u"\\\""},
        {u"\r\n", u"\\r\\n"}, {u"a\tb", u"a\\tb"}, {u"{甲}\x01", u"{甲}\x01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeText(c.text), c.escaped) << U8(c.text);
    }
}

TEST(WildcardMatch, MatchesTheWholeText) {
    struct Case {
        std::u16string text;
        std::u16string pattern;
        bool match;
    } cases[] = {
        {u"", u"*", true},
        {u"任何文本", u"*", true},
        {u"", u"", true},
        {u"a", u"", false},
        {u"ac", u"a?c", false},
        {u"abc", u"a?c", true},
        {u"", u"?", false},
        {u"abc", u"A*", false},
        {u"开始俘获异常 ()// <异常捕获.待删除>", u"开始俘获异常*()*", true},
        {u"开始俘获异常", u"开始俘获异常*()*", false},
        {u"@嵌入式方法 = 真", u"@嵌入式方法*", true},
        {u"mississippi", u"m*iss*ppi", true},
        {u"abcbd", u"a*bd", true},
        {u"ab", u"a*b*c", false},
        {u"aXbYb", u"a*b", true},
        {u"a*", u"a\\*", false},
    };
    // "mississippi" and "abcbd" make a star take more units after a partial match fails. "a\\*"
    // shows that a backslash is literal.
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match)
            << U8(c.text) << " ~ " << U8(c.pattern);
    }
}

TEST(ListTools, InsertTextAndTypeAt) {
    KeyValueList list;
    EXPECT_EQ(TypeAt(list, 0), kTagNone);
    // On an empty list only index 0 is accepted. Index 1 and index -1 fail and leave the list
    // unchanged.
    EXPECT_FALSE(InsertText(list, 1, u"x"));
    EXPECT_TRUE(InsertText(list, 0, u"b"));
    EXPECT_FALSE(InsertText(list, 2, u"x"));
    EXPECT_FALSE(InsertText(list, -1, u"x"));
    EXPECT_EQ(Dump(list), R"(["b"])");
    // Index 1 equals the count of 1, so "d" is appended. Then 0 prepends "a", giving a,b,d, and 2
    // puts "c" before "d".
    EXPECT_TRUE(InsertText(list, 1, u"d"));
    EXPECT_TRUE(InsertText(list, 0, u"a"));
    EXPECT_TRUE(InsertText(list, 2, u"c"));
    EXPECT_EQ(Dump(list), R"(["a","b","c","d"])");

    list.AppendBool(true);
    list.AppendList();
    EXPECT_EQ(TypeAt(list, 0), kTagText);
    EXPECT_EQ(TypeAt(list, 4), kTagBool);
    EXPECT_EQ(TypeAt(list, 5), kTagList);
    // The count is 6 here, so -1 and 6 both lie outside and give kTagNone.
    EXPECT_EQ(TypeAt(list, -1), kTagNone);
    EXPECT_EQ(TypeAt(list, 6), kTagNone);
}

TEST(ListTools, CopyFromMakesDeepCopies) {
    KeyValueList source;
    source.AppendText(u"s");
    source.AppendList().AppendText(u"inner");

    KeyValueList kept;
    kept.AppendText(u"old");
    EXPECT_TRUE(CopyFrom(kept, source, true));
    EXPECT_EQ(Dump(kept), R"(["old","s",["inner"]])");

    KeyValueList replaced;
    replaced.AppendText(u"old");
    EXPECT_TRUE(CopyFrom(replaced, source, false));
    EXPECT_EQ(Dump(replaced), R"(["s",["inner"]])");

    // Changing the copy's nested list leaves the source unchanged, so the items were copied
    // deeply.
    replaced.GetListAt(1).AppendText(u"changed");
    EXPECT_EQ(Dump(source), R"(["s",["inner"]])");

    // A list copied onto itself doubles, reading the items as they were.
    EXPECT_TRUE(CopyFrom(source, source, true));
    EXPECT_EQ(Dump(source), R"(["s",["inner"],"s",["inner"]])");
}

}  // namespace
}  // namespace tolvane::crashpin
