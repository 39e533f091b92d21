#include "app/index/query/query_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/search_settings.h"
#include "util/letter_mask.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

using Groups = std::vector<std::vector<std::u16string>>;

class QueryPatternTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = SearchSettings; }
    void TearDown() override { SearchSettings = saved_; }

    // Compiles the text in the mode (converting it to that encoding) and lists its groups' terms.
    static Groups Compiled(const std::u16string& text, int32_t mode) {
        QueryPattern pattern;
        if (mode == kTextModeUtf16) pattern.Compile(text);
        if (mode == kTextModeUtf8) pattern.Compile(Utf16ToUtf8(text), mode);
        if (mode == kTextModeGbk) pattern.Compile(Utf16ToGbk(text), mode);
        Groups groups;
        for (int32_t i = 0; i < pattern.GetGroupCount(); ++i) {
            groups.emplace_back();
            pattern.GetGroupTerms(i, groups.back());
        }
        return groups;
    }

    static void ExpectInEveryMode(const std::u16string& text, const Groups& expected) {
        for (int32_t mode : {kTextModeUtf16, kTextModeUtf8, kTextModeGbk}) {
            EXPECT_EQ(Compiled(text, mode), expected) << Utf16ToUtf8(text) << " mode " << mode;
        }
    }

    // Matches a UTF-8 name with its stored mask and the current settings, as the file scan does.
    static int32_t MatchName(const QueryPattern& pattern, const std::u16string& name) {
        const SearchSettingsValues& s = SearchSettings;
        return pattern.Match(Utf16ToUtf8(name).c_str(), ComputeLetterMask(name), s.CaseSensitive,
                             s.QuestionWildcard, s.StarWildcard, s.MatchInitials, s.MatchFullPinyin,
                             s.CompletePinyin);
    }

    SearchSettingsValues saved_;
};

TEST_F(QueryPatternTest, CompileSplitsWrapsAndDrops) {
    const struct {
        std::u16string text;
        Groups groups;
    } cases[] = {
        {u"ab cd|ef", {{u"*ab*", u"*cd*"}, {u"*ef*"}}},
        {u"", {}},
        {u"| |  ||", {}},
        {u"|ab|", {{u"*ab*"}}},
        {u"ab||cd", {{u"*ab*"}, {u"*cd*"}}},
        {u"ab  cd", {{u"*ab*", u"*cd*"}}},
        {u"a* \u4E2D\u6587 12 a?c", {{u"a*", u"\u4E2D\u6587", u"12", u"*a?c*"}}},
        {u"\u4E2D\u6587x", {{u"*\u4E2D\u6587x*"}}},
    };
    for (const auto& c : cases)
        ExpectInEveryMode(c.text, c.groups);
}

TEST_F(QueryPatternTest, TrimsAroundOtherAndSeparators) {
    SearchSettings.AndSeparator = u'&';
    ExpectInEveryMode(u" ab & c d ", {{u"*ab*", u"*c d*"}});
    // A term of blanks only is dropped like an empty one instead of emptying its group.
    ExpectInEveryMode(u"ab & & cd", {{u"*ab*", u"*cd*"}});
    ExpectInEveryMode(u"ab & ", {{u"*ab*"}});
    SearchSettings.TrimQuery = 0;
    ExpectInEveryMode(u" ab &c", {{u"* ab *", u"*c*"}});
}

TEST_F(QueryPatternTest, SeparatorsOutsideAsciiSplitInEveryMode) {
    SearchSettings.OrSeparator = u'\u6216';   // 或
    SearchSettings.AndSeparator = u'\u4E14';  // 且
    ExpectInEveryMode(u"ab\u4E14cd\u6216ef", {{u"*ab*", u"*cd*"}, {u"*ef*"}});
    ExpectInEveryMode(u"ab|cd ef", {{u"*ab|cd ef*"}});

    // The second byte of a GBK character may equal "|"; only a whole character splits.
    SearchSettings.OrSeparator = u'|';
    QueryPattern gbk;
    EXPECT_EQ(gbk.Compile("\x81\x7C", kTextModeGbk), 1);
    EXPECT_EQ(gbk.GetGroupText(0), u"*\u4E85*");
    // A byte that starts no GBK character stands alone, so a separator after it still splits.
    EXPECT_EQ(gbk.Compile("\xFF|b", kTextModeGbk), 2);
    EXPECT_EQ(gbk.Match("\xFFqie", 0, 0, 1, 1, 1, 1, 0), 0);
    EXPECT_EQ(gbk.Match("xb", 0, 0, 1, 1, 1, 1, 0), 1);
    // So does a UTF-8 byte outside a valid sequence; the name's own mask changes no answer.
    QueryPattern utf8;
    EXPECT_EQ(utf8.Compile("\xC3|t", kTextModeUtf8), 2);
    const char* name = "\xEFT";
    const int32_t mask = ComputeLetterMask(Utf8ToUtf16Lossless(name));
    EXPECT_EQ(utf8.Match(name, 0, 0, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(utf8.Match(name, mask, 0, 1, 1, 1, 1, 0), 1);
}

// A GBK term without letters is found only as whole characters of the name, as the name's mask
// (taken from its decoding) assumes: with or without the mask, every switch gives one answer.
TEST_F(QueryPatternTest, GbkPlainTermsMatchWholeCharactersWithAndWithoutTheMask) {
    SearchSettings.OrSeparator = u'/';
    SearchSettings.AndSeparator = u'\t';
    SearchSettings.TrimQuery = 1;
    QueryPattern pattern;
    ASSERT_EQ(pattern.Compile("\xAF\xAF\xCC\xE6/", kTextModeGbk), 1);
    const struct {
        std::string name;
        int32_t expected;
    } cases[] = {
        // Found by the query fuzzer: the bytes AF AF CC E6 straddle the characters AF AF, AF CC.
        {"A\xAF\xAF\xAF\xCC\xE6/\n", -1},
        {"A\xAF\xAF\xCC\xE6/\n", 0},
    };
    for (const auto& c : cases) {
        const int32_t mask = ComputeLetterMask(GbkToUtf16(c.name));
        for (int32_t bits = 0; bits < 64; ++bits) {
            const auto on = [bits](int32_t bit) { return bits >> bit & 1; };
            for (int32_t m : {0, mask}) {
                EXPECT_EQ(pattern.Match(c.name.c_str(), m, on(0), on(1), on(2), on(3), on(4), on(5)),
                          c.expected)
                    << testing::PrintToString(c.name) << " switches " << bits << " mask " << m;
            }
        }
    }
}

TEST_F(QueryPatternTest, GroupTextWrapsPlainTermsAndJoinsWithTheAndCharacter) {
    QueryPattern pattern;
    ASSERT_EQ(pattern.Compile(u"\u4E2D\u6587 ab|x*"), 2);
    EXPECT_EQ(pattern.GetGroupText(0), u"*\u4E2D\u6587* *ab*");
    EXPECT_EQ(pattern.GetGroupText(1), u"x*");
    EXPECT_EQ(pattern.GetGroupText(2), u"");
    std::vector<std::u16string> terms{u"stale"};
    EXPECT_EQ(pattern.GetGroupTerms(-1, terms), 0);
    EXPECT_TRUE(terms.empty());
}

TEST_F(QueryPatternTest, MatchReturnsTheFirstMatchingGroup) {
    QueryPattern pattern;
    pattern.Compile("qq|rep 20|rep", kTextModeUtf8);
    EXPECT_EQ(MatchName(pattern, u"report 2024.pdf"), 1);
    EXPECT_EQ(MatchName(pattern, u"report.pdf"), 2);
    EXPECT_EQ(MatchName(pattern, u"other.pdf"), -1);
    EXPECT_EQ(MatchName(pattern, u"\u4ECE\u4E2D\u56FD\u6765 20.txt"), -1);

    // Pinyin through the stored UTF-8 name: 从 takes the z, 国 the g.
    QueryPattern pinyin;
    pinyin.Compile("zg 2", kTextModeUtf8);
    EXPECT_EQ(MatchName(pinyin, u"\u4ECE\u4E2D\u56FD\u6765 20.txt"), 0);

    QueryPattern empty;
    EXPECT_EQ(empty.Compile(" | ", kTextModeUtf8), 0);
    EXPECT_EQ(MatchName(empty, u"anything"), -1);
}

TEST_F(QueryPatternTest, MaskRefusesBeforeTheTextIsRead) {
    QueryPattern pattern;
    pattern.Compile(u"12");
    // The subject holds the digits, but its mask says it has none: refused unread.
    EXPECT_EQ(pattern.Match(u"a12", ComputeLetterMask(u"abc"), 0, 1, 1, 1, 1, 0), -1);
    EXPECT_EQ(pattern.Match(u"a12", 0, 0, 1, 1, 1, 1, 0), 0);
    EXPECT_EQ(pattern.Match(u"a12", ComputeLetterMask(u"a12"), 0, 1, 1, 1, 1, 0), 0);
    // The subject's unit type must fit the pattern's mode.
    EXPECT_EQ(pattern.Match("a12", 0, 0, 1, 1, 1, 1, 0), -1);
}

// A subject's mask lets plain terms meet names without Chinese characters through a byte search;
// every answer must equal the one the full matcher gives without the mask.
TEST_F(QueryPatternTest, AnswersWithTheSubjectMaskEqualThoseWithout) {
    const std::u16string subjects[] = {
        u"Config.json",
        u"libconfig++.so.9",
        u"CONFIG",
        u"my config",
        u"conf",
        u"xconfigx",
        u"caf\u00E9 Menu.txt",
        u"\u4E2D\u6587config.txt",
        u"\u914D\u7F6E.ini",
        u"a?b.txt",
        u"report 2024.pdf",
        u"",
    };
    const std::u16string texts[] = {
        u"config", u"CONFIG", u"onfig", u"con fig",  u"caf\u00E9", u"\u00E9 m", u"pz",
        u"zw",     u"a?b",    u"c*g",   u"2024 rep", u"x|menu",    u"ig.",      u"fig++",
    };
    for (const std::u16string& text : texts) {
        QueryPattern pattern;
        pattern.Compile(Utf16ToUtf8(text), kTextModeUtf8);
        for (const std::u16string& subject : subjects) {
            const std::string bytes = Utf16ToUtf8(subject);
            const int32_t mask = ComputeLetterMask(subject);
            for (int32_t caseSensitive : {0, 1}) {
                for (int32_t pinyin : {0, 1}) {
                    EXPECT_EQ(
                        pattern.Match(bytes.c_str(), mask, caseSensitive, 1, 1, pinyin, pinyin, 0),
                        pattern.Match(bytes.c_str(), 0, caseSensitive, 1, 1, pinyin, pinyin, 0))
                        << Utf16ToUtf8(text) << " in " << bytes << " case " << caseSensitive
                        << " pinyin " << pinyin;
                }
            }
        }
    }
}

TEST_F(QueryPatternTest, ReadingWithVIsFoundByU) {
    QueryPattern pattern;
    pattern.Compile("lushi", kTextModeUtf8);
    EXPECT_EQ(MatchName(pattern, u"\u5F8B\u5E08.doc"), 0);  // 律师, 律 stored as lv
}

TEST_F(QueryPatternTest, AddedStarsStandForAnyTextWhenTypedStarsDoNot) {
    SearchSettings.StarWildcard = 0;
    for (int32_t mode : {kTextModeUtf16, kTextModeUtf8, kTextModeGbk}) {
        SCOPED_TRACE(mode);
        QueryPattern wrapped;
        QueryPattern typed;
        if (mode == kTextModeUtf16) {
            wrapped.Compile(u"ab");
            typed.Compile(u"a*");
        } else {
            wrapped.Compile("ab", mode);
            typed.Compile("a*", mode);
        }
        auto match = [mode](const QueryPattern& p, const char* name) {
            const std::u16string u = Utf8ToUtf16(name);
            const SearchSettingsValues& s = SearchSettings;
            const int32_t mask = ComputeLetterMask(u);
            if (mode == kTextModeUtf16) {
                return p.Match(u.c_str(), mask, 0, 1, s.StarWildcard, 1, 1, 0);
            }
            return p.Match(name, mask, 0, 1, s.StarWildcard, 1, 1, 0);
        };
        EXPECT_EQ(match(wrapped, "xaby.txt"), 0);
        EXPECT_EQ(match(wrapped, "xy.txt"), -1);
        EXPECT_EQ(match(typed, "a*"), 0);
        EXPECT_EQ(match(typed, "abc"), -1);
    }
}

}  // namespace
}  // namespace tolvane
