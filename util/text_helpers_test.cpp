/*
 * Exercises the text helpers on fixed cases: the CRC-32 and shard values, number-classification
 * boundaries, escape resolution, repeated splitting of one source, and the trimming, matching,
 * comparing, concatenating, truncating, set and pointer helpers.
 */
#include "util/text_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using ::testing::ElementsAre;

TEST(TextCrc32, IsTheStandardCrcOfTheUtf16LeBytes) {
    // Pins the CRC-32 of the six bytes 61 00 62 00 63 00; any other value means the hash no longer
    // reads units as UTF-16LE.
    EXPECT_EQ(TextCrc32(u"abc"), 0xAD957AB0u);
    // 2912254640 modulo 2000 leaves 640.
    EXPECT_EQ(ShardIndexOfText(u"abc"), 640);
    EXPECT_EQ(TextCrc32(u""), 0u);
    EXPECT_EQ(ShardIndexOfText(u""), 0);
    // Units above 0xFF contribute both bytes: 中 is 2D 4E.
    EXPECT_NE(TextCrc32(u"\u4E2D"), TextCrc32(u"\u002D"));
}

TEST(ClassifyNumberText, Table) {
    struct Case {
        std::u16string_view text;
        NumberTextKind kind;
    };
    // Ten units is the boundary between Int32 and Int64, or eleven with a minus. A dot needs a
    // digit before it, and no plus sign, exponent or blank is accepted.
    const Case cases[] = {
        {u"123456789", NumberTextKind::Int32},
        {u"1234567890", NumberTextKind::Int64},
        {u"-123456789", NumberTextKind::Int32},
        {u"-1234567890", NumberTextKind::Int64},
        {u"12345678901234567890123", NumberTextKind::Int64},
        {u"12.", NumberTextKind::Double},
        {u"-0.5", NumberTextKind::Double},
        {u"-.5", NumberTextKind::NotANumber},
        {u"1.2.3", NumberTextKind::NotANumber},
        {u"", NumberTextKind::NotANumber},
        {u"-", NumberTextKind::NotANumber},
        {u"+1", NumberTextKind::NotANumber},
        {u"1e3", NumberTextKind::NotANumber},
        {u" 1", NumberTextKind::NotANumber},
    };
    for (const auto& c : cases) {
        // The units are narrowed one by one only for the failure message; every case text is
        // ASCII.
        EXPECT_EQ(ClassifyNumberText(c.text), c.kind) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(UnescapeText, ResolvesKnownEscapesAndKeepsUnknownOnes) {
    struct Case {
        std::u16string_view text;
        std::u16string_view expected;
    };
    // Three backslashes followed by n become a backslash and a line feed, since the first two pair
    // up.
    const Case cases[] = {
        {u"a\\tb", u"a\tb"},     {u"\\\\n", u"\\n"},   {u"\\\\\\n", u"\\\n"},
        {u"q\\\"\\r", u"q\"\r"}, {u"\\x", u"\\x"},  // an unknown escape keeps both units
        {u"\\x\\n", u"\\x\n"},   {u"end\\", u"end\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnescapeText(c.text), c.expected);
}

TEST(NextSplitPart, GivesEveryStretchThenStartsOver) {
    auto split = [](SplitSource& source, std::u16string_view delimiter) {
        std::vector<std::u16string> parts;
        std::u16string part;
        while (NextSplitPart(part, source, delimiter))
            parts.push_back(part);
        // A false return must also leave the part empty.
        EXPECT_TRUE(part.empty());
        return parts;
    };
    SplitSource source(u"a,,b");
    EXPECT_THAT(split(source, u","), ElementsAre(u"a", u"", u"b"));
    // The call that returned false rewound the source, so the same object splits again from the
    // start.
    EXPECT_THAT(split(source, u","), ElementsAre(u"a", u"", u"b"));  // starts over

    SplitSource trailing(u"a,");
    EXPECT_THAT(split(trailing, u","), ElementsAre(u"a", u""));

    SplitSource multi(u"x::y:z::");
    // Only the whole two-unit delimiter splits, so the lone colon stays inside a part, and the
    // trailing delimiter yields a final empty part.
    EXPECT_THAT(split(multi, u"::"), ElementsAre(u"x", u"y:z", u""));

    SplitSource empty(u"");
    EXPECT_TRUE(split(empty, u",").empty());
    // An empty delimiter gives nothing, even on a source that holds text.
    EXPECT_TRUE(split(source, u"").empty());
}

TEST(TextHelpers, TrimMatchCompareConcat) {
    std::u16string text = u" \ta b\r\n";
    TrimText(text);
    EXPECT_EQ(text, u"a b");
    text = u" \r\n ";
    TrimText(text);
    EXPECT_EQ(text, u"");

    EXPECT_TRUE(MatchWordAtIgnoreCase(u"TRUE,", 0, u"true"));
    EXPECT_TRUE(MatchWordAtIgnoreCase(u"x null", 2, u"NULL"));
    EXPECT_TRUE(MatchWordAtIgnoreCase(u"x", 0, u""));
    EXPECT_FALSE(MatchWordAtIgnoreCase(u"nul", 0, u"null"));  // runs past the end
    // An empty text fails before the word is looked at, unlike the empty word on "x" above.
    EXPECT_FALSE(MatchWordAtIgnoreCase(u"", 0, u""));
    EXPECT_FALSE(MatchWordAtIgnoreCase(u"Ä", 0, u"ä"));  // only ASCII folds

    EXPECT_TRUE(TextEquals(u"Abc", u"aBC", false));
    EXPECT_FALSE(TextEquals(u"Abc", u"aBC", true));
    EXPECT_FALSE(TextEquals(u"abc", u"abcd", false));

    // The absent third argument stops the appending, so "c" never arrives.
    EXPECT_EQ(ConcatTexts(u"a", u"b", std::nullopt, u"c"), u"ab");
    EXPECT_EQ(ConcatTexts(u"a", u"", u"c"), u"ac");

    const std::u16string exact(1024, u'x');
    EXPECT_EQ(TruncateText(exact, u"..."), exact);
    const std::u16string cut = TruncateText(exact + u"y", u"...");
    // 1025 units exceed the limit, so 1024 minus the three suffix units are kept.
    EXPECT_EQ(cut, std::u16string(1021, u'x') + u"...");
    // Counted up to the first NUL unit.
    EXPECT_EQ(TruncateText(std::u16string(u"ab\0cdef", 7), u"...", 3), u"ab");
    EXPECT_EQ(TruncateText(u"abcdef", u"...", 2), u"...");  // a suffix as long as the limit

    EXPECT_TRUE(TextContainsAnyOf(u"a<b", u"<>\""));
    EXPECT_FALSE(TextContainsAnyOf(u"ab", u""));
    EXPECT_FALSE(AssignOptionalText(nullptr, u"x"));
    std::u16string out = u"old";
    EXPECT_TRUE(AssignOptionalText(&out, u"new"));
    EXPECT_EQ(out, u"new");
}

}  // namespace
}  // namespace tolvane
