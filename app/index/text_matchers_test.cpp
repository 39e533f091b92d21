/*
 * Tests the wildcard and pinyin matchers, the substring finders and the highlight search. Most
 * cases are written once in UTF-16 and run through ExpectInEveryForm, which converts subject and
 * pattern to UTF-8 and GBK and requires the same answer from each matcher. A seeded random run
 * extends this to generated texts, using the UTF-16 result as the reference. The highlight tests
 * change the global SearchSettings and restore them through a fixture.
 */
#include "app/index/text_matchers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/core/search_settings.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

// Switches in the order the matchers take them. The defaults are case-insensitive, with both
// wildcards, initials and full pinyin on and whole readings not required.
struct Sw {
    int32_t caseSensitive = 0;
    int32_t question = 1;
    int32_t star = 1;
    int32_t initials = 1;
    int32_t full = 1;
    int32_t complete = 0;
};

constexpr Sw kDefault{};
// Like the default but with both pinyin switches off, so a Chinese character matches only itself
// or '?'.
constexpr Sw kNoPinyin{0, 1, 1, 0, 0, 0};

struct Case {
    std::u16string subject;
    std::u16string pattern;
    Sw sw;
    int32_t expected;
};

// Runs the case in UTF-16, UTF-8 and GBK: the three forms must agree character for character.
void ExpectInEveryForm(const Case& c) {
    // The label shows both texts in UTF-8, so a failure names the form and its input.
    const std::string label = Utf16ToUtf8(c.subject) + " ~ " + Utf16ToUtf8(c.pattern);
    const Sw& s = c.sw;
    EXPECT_EQ(MatchWildcardPinyin(c.subject.c_str(), c.pattern.c_str(), s.caseSensitive, s.question,
                                  s.star, s.initials, s.full, s.complete),
              c.expected)
        << "UTF-16 " << label;
    EXPECT_EQ(MatchWildcardPinyinUtf8(Utf16ToUtf8(c.subject).c_str(),
                                      Utf16ToUtf8(c.pattern).c_str(), s.caseSensitive, s.question,
                                      s.star, s.initials, s.full, s.complete),
              c.expected)
        << "UTF-8 " << label;
    EXPECT_EQ(
        MatchWildcardPinyinGbk(Utf16ToGbk(c.subject).c_str(), Utf16ToGbk(c.pattern).c_str(),
                               s.caseSensitive, s.question, s.star, s.initials, s.full, s.complete),
        c.expected)
        << "GBK " << label;
}

TEST(TextMatchers, WildcardsInEveryForm) {
    // Each case is {subject, pattern, switches, expected}. An empty pattern matches only an empty
    // subject, and a trailing star takes any rest, including none. A star segment such as *ab in
    // abab first matches at the start but leaves the subject unfinished, so it is retried at later
    // starts until its tail reaches the end.
    const Case cases[] = {
        {u"", u"", kDefault, 1},
        {u"a", u"", kDefault, 0},
        {u"", u"*", kDefault, 1},
        {u"\u4E2D\u6587.txt", u"*", kDefault, 1},
        {u"abc", u"abc", kDefault, 1},
        {u"abc", u"ab", kDefault, 0},
        {u"ABC", u"abc", kDefault, 1},
        {u"ABC", u"abc", {1, 1, 1, 1, 1, 0}, 0},
        {u"abc", u"a*", kDefault, 1},
        {u"bac", u"a*", kDefault, 0},
        {u"abc", u"*c", kDefault, 1},
        {u"abc", u"*b*", kDefault, 1},
        {u"abc", u"*d*", kDefault, 0},
        {u"abc", u"a**c", kDefault, 1},
        {u"abcabd", u"*ab*d", kDefault, 1},
        {u"aXbXc", u"a*b*c", kDefault, 1},
        {u"abab", u"*ab", kDefault, 1},
        {u"abc", u"a?c", kDefault, 1},
        {u"ac", u"a?c", kDefault, 0},
        // "?" takes one whole character: three UTF-8 bytes, two GBK bytes
        {u"a\u4E2Db", u"a?b", kNoPinyin, 1},
        {u"\u4E2D\u56FD", u"??", kNoPinyin, 1},
        {u"\u4E2D\u56FD", u"?", kNoPinyin, 0},
        {u"\u4E2D\u56FD", u"???", kNoPinyin, 0},
        {u"x\u4E2D\u56FDy", u"*?\u56FD*", kNoPinyin, 1},
        {u"\u4E2D\u56FD", u"*?", kNoPinyin, 1},
        {u"", u"*?", kNoPinyin, 0},
        // switches off: the wildcard characters are ordinary
        {u"abc", u"*", {0, 1, 0, 1, 1, 0}, 0},
        {u"*", u"*", {0, 1, 0, 1, 1, 0}, 1},
        {u"a", u"?", {0, 0, 1, 1, 1, 0}, 0},
        {u"?", u"?", {0, 0, 1, 1, 1, 0}, 1},
        // a letter never matches an accented letter
        {u"\u00E9", u"e", kDefault, 0},
        {u"\u00E9", u"?", kDefault, 1},
        // after a failed try the next one starts a whole character later
        {u"z\u4E2Db", u"*zb*", {0, 1, 1, 1, 0, 0}, 1},
    };
    for (const Case& c : cases)
        ExpectInEveryForm(c);
}

TEST(TextMatchers, PinyinUnderEachSwitch) {
    const std::u16string zhongguo = u"\u4E2D\u56FD";  // 中国
    const std::u16string hang = u"\u884C";            // 行: hang, xing, heng
    // Switch columns are case, '?', '*', initials, full pinyin and complete. With initials alone
    // each character consumes one letter; with full pinyin a letter run may also cover a reading.
    // With complete set only whole readings count, so zg fails where zhongguo matches.
    const Case cases[] = {
        {zhongguo, u"zg", {0, 1, 1, 1, 0, 0}, 1},        // initials
        {zhongguo, u"zg", {0, 1, 1, 0, 1, 0}, 1},        // prefixes of full readings
        {zhongguo, u"zg", {0, 1, 1, 0, 1, 1}, 0},        // only whole readings
        {zhongguo, u"zhongguo", {0, 1, 1, 0, 1, 1}, 1},  //
        {zhongguo, u"zhguo", kDefault, 1},               //
        {zhongguo, u"zhongg", kDefault, 1},              //
        {zhongguo, u"zgx", kDefault, 0},                 //
        {zhongguo, u"zg", kNoPinyin, 0},                 //
        {zhongguo, u"ZG", {1, 1, 1, 1, 1, 0}, 1},        // pinyin ignores case
        {zhongguo, u"*g*", kDefault, 1},                 //
        {zhongguo, u"*h*", kDefault, 0},                 // h is no first letter here
        {hang, u"heng", kDefault, 0},                    // hang takes the h first
        {hang, u"heng", {0, 1, 1, 0, 1, 1}, 1},          //
        {hang, u"xing", kDefault, 1},                    //
        {u"\u7EFF", u"lu", kDefault, 1},                 // 绿: lv, lu
        {u"\u7EFF", u"lv", kDefault, 1},                 //
        {u"\u5F8B", u"lu", kDefault, 1},                 // 律: lv
        {u"\u55EF", u"n", kDefault, 0},                  // no reading
    };
    for (const Case& c : cases)
        ExpectInEveryForm(c);
}

TEST(TextMatchers, TheThreeFormsAgreeOnGeneratedTexts) {
    // Small alphabets make wildcards, pinyin letters and multi-byte characters meet often.
    const std::u16string subjectChars = u"abgxz\u4E2D\u56FD\u884C\u00E9?*";
    const std::u16string patternChars = u"abghz\u4E2D\u00E9?*";
    // Fixed seed, so every run checks the same 3000 pairs and a failure can be reproduced.
    std::mt19937 random(7);
    auto text = [&random](const std::u16string& chars, size_t maxLength) {
        // The length runs from 0 to maxLength, so empty subjects and patterns are included.
        std::u16string out(random() % (maxLength + 1), u' ');
        for (char16_t& c : out)
            c = chars[random() % chars.size()];
        return out;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::u16string subject = text(subjectChars, 6);
        const std::u16string pattern = text(patternChars, 4);
        const Sw sw{static_cast<int32_t>(random() % 2), static_cast<int32_t>(random() % 2),
                    static_cast<int32_t>(random() % 2), static_cast<int32_t>(random() % 2),
                    static_cast<int32_t>(random() % 2), static_cast<int32_t>(random() % 2)};
        // Only agreement is tested here: the UTF-16 answer becomes the expected value for the two
        // byte forms.
        const int32_t expected =
            MatchWildcardPinyin(subject.c_str(), pattern.c_str(), sw.caseSensitive, sw.question,
                                sw.star, sw.initials, sw.full, sw.complete);
        ExpectInEveryForm({subject, pattern, sw, expected});
        // Stops after the first failing pair, so one discrepancy is not reported thousands of
        // times.
        if (HasFailure()) break;
    }
}

TEST(TextMatchers, ByteFormsStopAtTheTerminatorAndRefuseMalformedCharacters) {
    // A lead byte right before the terminator is one short character.
    EXPECT_EQ(MatchWildcardPinyinUtf8("a\xE4", "a?", 0, 1, 1, 1, 1, 0), 1);
    // Length stops at the terminator and gives 1, so one '?' takes the lone E4 byte and a second
    // '?' finds the subject already ended.
    EXPECT_EQ(MatchWildcardPinyinUtf8("a\xE4", "a??", 0, 1, 1, 1, 1, 0), 0);
    // The pattern's own E4 B8 is cut short the same way, to two bytes, and memcmp matches it
    // against the subject's two.
    EXPECT_EQ(MatchWildcardPinyinUtf8("a\xE4\xB8", "*\xE4\xB8", 0, 1, 1, 1, 1, 0), 1);
    // A GBK lead byte followed by the terminator is likewise a one-byte character.
    EXPECT_EQ(MatchWildcardPinyinGbk("a\x81", "a?", 0, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(MatchWildcardPinyinGbk("a\x81", "*\x81", 0, 1, 1, 1, 1, 0), 1);
    // E4 38 AD would decode to 中 if the bad middle byte were ignored.
    EXPECT_EQ(MatchWildcardPinyinUtf8("\xE4\x38\xAD", "z", 0, 1, 1, 1, 1, 0), 0);
    // The three bytes still form one malformed character of length 3. ChineseCode gives 0 for it,
    // so no pinyin letter matches, but '?' takes it whole.
    EXPECT_EQ(MatchWildcardPinyinUtf8("\xE4\x38\xAD", "?", 0, 1, 1, 1, 1, 0), 1);
}

// An empty needle reports no match, even in an empty subject. Folding touches only ASCII letters,
// so a digit-only needle goes straight to strstr, and in UTF-16 the Chinese unit before Abc is
// simply passed over.
TEST(TextMatchers, FindBytesAndUnits) {
    EXPECT_EQ(FindBytes("abc", "", 0), 0);
    EXPECT_EQ(FindBytes("", "", 0), 0);
    EXPECT_EQ(FindBytes("xabcx", "ABC", 0), 1);
    EXPECT_EQ(FindBytes("xabcx", "ABC", 1), 0);
    EXPECT_EQ(FindBytes("xabx", "abc", 0), 0);
    EXPECT_EQ(FindBytes("a12", "12", 1), 1);
    EXPECT_EQ(FindBytes("1", "12", 0), 0);
    EXPECT_EQ(FindUnits(u"x\u4E2DAbc", u"aBC", 0), 1);
    EXPECT_EQ(FindUnits(u"x\u4E2DAbc", u"aBC", 1), 0);
    EXPECT_EQ(FindUnits(u"abc", u"", 0), 0);
}

// SearchSettings is global; the fixture copies it before each test and writes it back afterwards,
// so the changes below do not leak into other tests.
class HighlightTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = SearchSettings; }
    void TearDown() override { SearchSettings = saved_; }
    SearchSettingsValues saved_;
};

// FindHighlightSpan tries each start from the left, matching the keyword as a prefix with '?' on
// and '*' off. The span is the text consumed at the first start that matches.
TEST_F(HighlightTest, FindsTheLeftmostSpan) {
    const struct {
        const char16_t* text;
        const char16_t* keyword;
        int32_t found;
        std::u16string span;
    } cases[] = {
        {u"\u4ECE\u4E2D\u56FD\u6765", u"zg", 1, u"\u4E2D\u56FD"},  // 从 takes z, then fails
        {u"\u4E2D\u56FD", u"zhongguo", 1, u"\u4E2D\u56FD"},
        {u"xReadMe", u"readme", 1, u"ReadMe"},
        {u"abcde", u"b?d", 1, u"bcd"},  // "?" is always a wildcard here
        {u"xa*y", u"a*", 1, u"a*"},     // "*" never is
        {u"abc", u"a*", 0, u""},
        {u"abc", u"", 0, u""},
        {u"", u"a", 0, u""},
    };
    for (const auto& c : cases) {
        // Starts non-empty to show that the span is cleared even when nothing is found.
        std::u16string span = u"stale";
        EXPECT_EQ(FindHighlightSpan(span, c.text, c.keyword), c.found) << Utf16ToUtf8(c.text);
        EXPECT_EQ(span, c.span) << Utf16ToUtf8(c.text);
    }

    // Case-sensitive now: R no longer matches r, and no other start fits.
    SearchSettings.CaseSensitive = 1;
    std::u16string span;
    EXPECT_EQ(FindHighlightSpan(span, u"xReadMe", u"readme"), 0);
    // With both pinyin switches off, letters can no longer stand for Chinese characters.
    SearchSettings.MatchInitials = 0;
    SearchSettings.MatchFullPinyin = 0;
    EXPECT_EQ(FindHighlightSpan(span, u"\u4E2D\u56FD", u"zg"), 0);
}

TEST(TextMatchers, KeywordPrefixReportsWhereItStopped) {
    const char16_t* text = u"\u4E2D\u56FD\u6765";
    const char16_t* keyword = u"zhongg";
    const char16_t* textEnd = nullptr;
    const char16_t* keywordEnd = nullptr;
    // 中 consumes zhong through its full reading and 国 the remaining g, so the text stops after two
    // characters and the keyword at its end, six units in.
    ASSERT_EQ(MatchKeywordPrefix(text, keyword, 0, 1, 1, 0, &textEnd, &keywordEnd), 1);
    EXPECT_EQ(textEnd, text + 2);
    EXPECT_EQ(keywordEnd, keyword + 6);
    // The text runs out before the keyword does, which counts as no match.
    EXPECT_EQ(MatchKeywordPrefix(u"ab", u"abc", 0, 1, 1, 0, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace tolvane
