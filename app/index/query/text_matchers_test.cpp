#include "app/index/query/text_matchers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/search_settings.h"
#include "app/index/query/pinyin_test_util.h"
#include "platform/text_codec.h"
#include "resources/pinyin_data.h"

namespace tolvane {
namespace {

using testing_util::PinyinReadings;

struct Sw {
    int32_t caseSensitive = 0;
    int32_t question = 1;
    int32_t star = 1;
    int32_t initials = 1;
    int32_t full = 1;
    int32_t complete = 0;
};

constexpr Sw kDefault{};
constexpr Sw kNoPinyin{0, 1, 1, 0, 0, 0};

struct Case {
    std::u16string subject;
    std::u16string pattern;
    Sw sw;
    int32_t expected;
};

// Runs the case in UTF-16, UTF-8 and GBK: the three forms must agree character for character.
void ExpectInEveryForm(const Case& c) {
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
        {hang, u"heng", kDefault, 1},                    // the third reading, spelled whole
        {hang, u"hen", kDefault, 1},                     // spelled in part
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

// Common words found by their full pinyin, their initials and mixes of both, whichever reading of
// each character the letters spell and however they split between the characters.
TEST(TextMatchers, CommonWordsByEveryReadingAndSplit) {
    const struct {
        std::u16string word;
        std::vector<std::u16string> spellings;
    } words[] = {
        // 著: zhe zhao zhu zhuo chu; 剥: bo bao pu; 薄: bao bo bu; 了: le liao; 都: dou du;
        // 地: de di; 大: da dai tai; 角: jiao jue lu gu; 嚼: jue jiao; 还: hai huan fu
        {u"著作", {u"zhuzuo", u"zz", u"zhuz", u"zzuo", u"zhuozuo", u"chuzuo"}},
        {u"剥皮", {u"baopi", u"bp", u"baop", u"bopi", u"bpi"}},
        {u"薄荷", {u"bohe", u"bh", u"boh", u"bhe", u"baohe", u"buhe"}},
        {u"了解", {u"liaojie", u"lj", u"liaoj", u"ljie", u"lejie", u"liaoxie"}},
        {u"都市", {u"dushi", u"ds", u"dus", u"dshi", u"doushi"}},
        {u"地方", {u"difang", u"df", u"dif", u"dfang", u"defang"}},
        {u"大夫", {u"daifu", u"df", u"daif", u"dafu", u"taifu"}},
        {u"角色", {u"juese", u"js", u"jues", u"jse", u"jiaose", u"jueshai"}},
        {u"嚼口香糖", {u"jiaokouxiangtang", u"jkxt", u"jiaokxt", u"jkouxiangt"}},
        {u"还有", {u"huanyou", u"hy", u"huany", u"haiyou"}},
        {u"银行", {u"yinhang", u"yinxing", u"yh", u"yx", u"yinh"}},
        {u"长城", {u"changcheng", u"zhangcheng", u"cc", u"chcheng"}},
        {u"妆悔凯掏", {u"zhkt", u"zhuanghuikaitao", u"zhuanghkt"}},
        {u"恩淖常侍", {u"encs", u"ennaochangshi", u"enzhuocs"}},
    };
    for (const auto& w : words) {
        for (const std::u16string& spelling : w.spellings) {
            ExpectInEveryForm({w.word, spelling, kDefault, 1});
            ExpectInEveryForm({u"x" + w.word + u"-2.txt", u"*" + spelling + u"*", kDefault, 1});
        }
    }
}

TEST(TextMatchers, PinyinStillFailsWhereNoReadingFits) {
    const std::u16string zhuzuo = u"著作";
    const std::u16string bohe = u"薄荷";
    const Sw initialsOnly{0, 1, 1, 1, 0, 0};
    const Sw wholeReadings{0, 1, 1, 0, 1, 1};
    const Sw wholeOrInitials{0, 1, 1, 1, 1, 1};
    const Case cases[] = {
        {zhuzuo, u"zhuxuo", kDefault, 0},        // no reading of 作 starts with x
        {zhuzuo, u"hz", kDefault, 0},            // nor of 著 with h
        {zhuzuo, u"zhuzuoz", kDefault, 0},       // a letter left over
        {zhuzuo, u"z", kDefault, 0},             // a character left over
        {zhuzuo, u"zhzuo", wholeReadings, 0},    // zh is only part of a reading
        {zhuzuo, u"zhuzu", wholeReadings, 0},    //
        {zhuzuo, u"zhuzuo", wholeReadings, 1},   //
        {zhuzuo, u"zz", wholeReadings, 0},       //
        {zhuzuo, u"zz", wholeOrInitials, 1},     //
        {zhuzuo, u"zhuz", wholeOrInitials, 1},   // a whole reading, then an initial
        {zhuzuo, u"zhzuo", wholeOrInitials, 0},  // no part of a reading
        {bohe, u"bh", initialsOnly, 1},          //
        {bohe, u"boh", initialsOnly, 0},         // without full pinyin a letter is an initial only
        {bohe, u"bohe", kNoPinyin, 0},           //
        {bohe, u"*o*", kDefault, 0},             // o starts no reading
        {bohe, u"*h", kDefault, 1},              //
        {bohe, u"?h", kDefault, 1},              //
        {bohe, u"b?", kDefault, 1},              //
        {bohe, u"bo?", kDefault, 1},             //
        {bohe, u"bohe?", kDefault, 0},           //
    };
    for (const Case& c : cases)
        ExpectInEveryForm(c);
}

TEST(TextMatchers, LongPatternsMatchLikeShortOnes) {
    // 40 and 60 words make patterns of 240 and 360 letters, beyond what one machine word holds.
    for (int count : {40, 60}) {
        std::u16string subject;
        std::u16string full;
        std::u16string mixed;
        for (int i = 0; i < count; ++i) {
            subject += u"著作";
            full += u"zhuzuo";
            mixed += i % 7 == 3 ? u"z*" : u"zhuz";
        }
        ExpectInEveryForm({subject, full, kDefault, 1});
        ExpectInEveryForm({subject, mixed, kDefault, 1});
        ExpectInEveryForm({subject, full + u"z", kDefault, 0});
        ExpectInEveryForm({subject + u"x", u"*" + full + u"?", kDefault, 1});
        ExpectInEveryForm({subject, full.substr(1), kDefault, 0});
    }
}

// The rule, written as the plain search of every choice: a Chinese character takes one initial, a
// whole reading, or (complete pinyin off) a spelled beginning of one; "*" takes any run.
bool MatchesByEveryChoice(std::u16string_view s, std::u16string_view p, const Sw& sw) {
    if (!p.empty() && p[0] == u'*' && sw.star) {
        return MatchesByEveryChoice(s, p.substr(1), sw) ||
               (!s.empty() && MatchesByEveryChoice(s.substr(1), p, sw));
    }
    if (p.empty() || s.empty()) return p.empty() && s.empty();
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    const bool letter = fold(p[0]) >= u'a' && fold(p[0]) <= u'z';
    std::vector<size_t> ways;
    if (letter && (sw.initials || sw.full) && s[0] >= 0x4E00 && s[0] <= 0x9FA5) {
        const std::vector<std::string> readings = PinyinReadings(s[0]);
        bool begins = false;
        for (const std::string& r : readings)
            begins = begins || r[0] == fold(p[0]);
        if (!begins) return false;
        if (sw.initials) ways.push_back(1);
        for (const std::string& r : readings) {
            for (size_t n = 1; sw.full && n <= r.size() && n <= p.size(); ++n) {
                const char16_t c = fold(p[n - 1]);
                const char16_t want = r[n - 1];
                const bool uv = (c == u'u' && want == u'v') || (c == u'v' && want == u'u');
                if (c != want && !uv) break;
                if (n == r.size() || !sw.complete) ways.push_back(n);
            }
        }
    } else if (sw.caseSensitive ? s[0] == p[0] : fold(s[0]) == fold(p[0])) {
        ways.push_back(1);
    } else if (p[0] == u'?' && sw.question) {
        ways.push_back(1);
    }
    for (size_t n : ways) {
        if (MatchesByEveryChoice(s.substr(1), p.substr(n), sw)) return true;
    }
    return false;
}

// Subjects of characters with several readings that share letters, so that splits compete, and
// patterns that spell each character some way (a reading, part of one, its first letter, "?" or
// "*"), now and then with a letter spoilt, so that both answers come up often.
class SpelledTexts {
  public:
    std::u16string Subject() {
        std::u16string subject(Pick(5) + 1, u' ');
        for (char16_t& c : subject)
            c = kChars[Pick(kChars.size())];
        return subject;
    }

    std::u16string Spelling(const std::u16string& subject) {
        std::u16string pattern;
        for (char16_t c : subject) {
            std::string reading(1, static_cast<char>(c));
            if (c >= 0x4E00) {
                const std::vector<std::string> readings = PinyinReadings(c);
                reading = readings[Pick(readings.size())];
            }
            const size_t way = Pick(6);
            if (way == 0) {
                pattern += u'?';
            } else if (way == 1) {
                pattern += u'*';
            } else {
                for (size_t n = 0, spelled = 1 + Pick(reading.size()); n < spelled; ++n)
                    pattern += static_cast<char16_t>(reading[n]);
            }
        }
        if (Pick(3) == 0) pattern[Pick(pattern.size())] = u"zhaouex"[Pick(7)];
        return pattern;
    }

    size_t Pick(size_t n) { return static_cast<size_t>(random_() % n); }

  private:
    static constexpr std::u16string_view kChars = u"著作薄荷行呵淖朝xh";
    std::mt19937 random_{18};
};

TEST(TextMatchers, FindsAMatchExactlyWhenSomeChoiceOfReadingsAndSplitsHasOne) {
    SpelledTexts texts;
    for (int i = 0; i < 4000; ++i) {
        const std::u16string subject = texts.Subject();
        const std::u16string pattern = texts.Spelling(subject);
        const Sw sw{0,
                    1,
                    static_cast<int32_t>(texts.Pick(2)),
                    static_cast<int32_t>(texts.Pick(2)),
                    static_cast<int32_t>(texts.Pick(2)),
                    static_cast<int32_t>(texts.Pick(2))};
        ExpectInEveryForm(
            {subject, pattern, sw, MatchesByEveryChoice(subject, pattern, sw) ? 1 : 0});
        if (HasFailure()) break;
    }
}

TEST(TextMatchers, TheThreeFormsAgreeOnGeneratedTexts) {
    // Small alphabets make wildcards, pinyin letters and multi-byte characters meet often.
    const std::u16string subjectChars = u"abgxz\u4E2D\u56FD\u884C\u00E9?*";
    const std::u16string patternChars = u"abghz\u4E2D\u00E9?*";
    std::mt19937 random(7);
    auto text = [&random](const std::u16string& chars, size_t maxLength) {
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
        const int32_t expected =
            MatchWildcardPinyin(subject.c_str(), pattern.c_str(), sw.caseSensitive, sw.question,
                                sw.star, sw.initials, sw.full, sw.complete);
        ExpectInEveryForm({subject, pattern, sw, expected});
        if (HasFailure()) break;
    }
}

TEST(TextMatchers, ByteFormsStopAtTheTerminatorAndRefuseMalformedCharacters) {
    // A lead byte right before the terminator is one short character.
    EXPECT_EQ(MatchWildcardPinyinUtf8("a\xE4", "a?", 0, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(MatchWildcardPinyinUtf8("a\xE4", "a??", 0, 1, 1, 1, 1, 0), 0);
    EXPECT_EQ(MatchWildcardPinyinUtf8("a\xE4\xB8", "*\xE4\xB8", 0, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(MatchWildcardPinyinGbk("a\x81", "a?", 0, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(MatchWildcardPinyinGbk("a\x81", "*\x81", 0, 1, 1, 1, 1, 0), 1);
    // E4 38 AD would decode to 中 if the bad middle byte were ignored. Each byte of a malformed
    // sequence is a character of its own, as the name is shown, so none swallows the next one.
    EXPECT_EQ(MatchWildcardPinyinUtf8("\xE4\x38\xAD", "z", 0, 1, 1, 1, 1, 0), 0);
    EXPECT_EQ(MatchWildcardPinyinUtf8("\xE4\x38\xAD", "???", 0, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(MatchWildcardPinyinUtf8("\xE4\x38\xAD", "?8?", 0, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(MatchWildcardPinyinUtf8("\xE4\x38\xAD", "?", 0, 1, 1, 1, 1, 0), 0);
    EXPECT_EQ(MatchWildcardPinyinUtf8("\xEFT", "*t*", 0, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(MatchWildcardPinyinUtf8("\xC0\x80x", "??x", 0, 1, 1, 1, 1, 0), 1);
    // GBK bytes that start no pair (0x80, 0xFF), and a lead byte before a byte that cannot
    // trail, are characters of their own: the next byte is not swallowed.
    EXPECT_EQ(MatchWildcardPinyinGbk("\xFFqie", "*qie*", 0, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(MatchWildcardPinyinGbk("\x80" "abc", "?abc", 0, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(MatchWildcardPinyinGbk("\x81\x30z", "?0z", 0, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(MatchWildcardPinyinGbk("\x81\x30z", "?z", 0, 1, 1, 1, 1, 0), 0);
}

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

TEST(TextMatchers, FindGbkMatchesWholeCharactersOnly) {
    const struct {
        const char* subject;
        const char* needle;
        int32_t caseSensitive;
        int32_t expected;
    } cases[] = {
        {"abc", "", 0, 0},
        {"xAbc", "aB", 0, 1},
        {"xAbc", "aB", 1, 0},
        {"x\\y", "\\", 0, 1},
        // Characters AF AF, AF CC, then E6 alone (2F cannot trail): the bytes AF AF CC E6 are
        // there, but the character CC E6 is not.
        {"A\xAF\xAF\xAF\xCC\xE6/\n", "\xAF\xAF\xCC\xE6", 0, 0},
        {"A\xAF\xAF\xCC\xE6/\n", "\xAF\xAF\xCC\xE6", 0, 1},
        // A trail byte is no ASCII character and is not folded.
        {"\x81\x5C", "\\", 0, 0},
        {"\x81\x61", "\x81\x41", 0, 0},
        {"\x81\x41", "\x81\x41", 0, 1},
        // A lead byte at the needle's end is a character of its own, not half of a pair.
        {"\x81\x40", "\x81", 0, 0},
        {"a\x81", "\x81", 0, 1},
        {"\x81\x40\x81", "\x40\x81", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindGbk(c.subject, c.needle, c.caseSensitive), c.expected)
            << ::testing::PrintToString(std::string(c.subject)) << " ~ "
            << ::testing::PrintToString(std::string(c.needle));
    }
}

class HighlightTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = SearchSettings; }
    void TearDown() override { SearchSettings = saved_; }
    SearchSettingsValues saved_;
};

TEST_F(HighlightTest, FindsTheLeftmostSpan) {
    const struct {
        const char16_t* text;
        const char16_t* keyword;
        int32_t found;
        std::u16string span;
    } cases[] = {
        {u"\u4ECE\u4E2D\u56FD\u6765", u"zg", 1, u"\u4E2D\u56FD"},  // 从 takes z, then fails
        {u"关于著作权", u"zhuzuo", 1, u"著作"},
        {u"x妆悔凯掏.txt", u"zhkt", 1, u"妆悔凯掏"},
        {u"八爱", u"ba", 1, u"八"},  // the nearest end for the leftmost start
        {u"银行", u"heng", 1, u"行"},
        {u"\u4E2D\u56FD", u"zhongguo", 1, u"\u4E2D\u56FD"},
        {u"xReadMe", u"readme", 1, u"ReadMe"},
        {u"abcde", u"b?d", 1, u"bcd"},  // "?" is always a wildcard here
        {u"xa*y", u"a*", 1, u"a*"},     // "*" never is
        {u"abc", u"a*", 0, u""},
        {u"abc", u"", 0, u""},
        {u"", u"a", 0, u""},
    };
    for (const auto& c : cases) {
        std::u16string span = u"stale";
        EXPECT_EQ(FindHighlightSpan(span, c.text, c.keyword), c.found) << Utf16ToUtf8(c.text);
        EXPECT_EQ(span, c.span) << Utf16ToUtf8(c.text);
    }

    SearchSettings.CaseSensitive = 1;
    std::u16string span;
    EXPECT_EQ(FindHighlightSpan(span, u"xReadMe", u"readme"), 0);
    SearchSettings.MatchInitials = 0;
    SearchSettings.MatchFullPinyin = 0;
    EXPECT_EQ(FindHighlightSpan(span, u"\u4E2D\u56FD", u"zg"), 0);
}

TEST_F(HighlightTest, SpanIsTheLeftmostStartWithItsNearestEnd) {
    SpelledTexts texts;
    for (int i = 0; i < 2000; ++i) {
        const std::u16string keyword = texts.Spelling(texts.Subject());
        const std::u16string text = texts.Subject() + texts.Subject();
        const Sw sw{0,
                    1,
                    0,
                    static_cast<int32_t>(texts.Pick(2)),
                    static_cast<int32_t>(texts.Pick(2)),
                    static_cast<int32_t>(texts.Pick(2))};
        SearchSettings.MatchInitials = sw.initials;
        SearchSettings.MatchFullPinyin = sw.full;
        SearchSettings.CompletePinyin = sw.complete;
        std::u16string expected;
        for (size_t begin = 0; begin < text.size() && expected.empty(); ++begin) {
            for (size_t end = begin + 1; end <= text.size() && expected.empty(); ++end) {
                const std::u16string_view part(text.data() + begin, end - begin);
                if (MatchesByEveryChoice(part, keyword, sw)) expected = part;
            }
        }
        std::u16string span;
        EXPECT_EQ(FindHighlightSpan(span, text.c_str(), keyword.c_str()), expected.empty() ? 0 : 1);
        EXPECT_EQ(span, expected) << Utf16ToUtf8(text) << " ~ " << Utf16ToUtf8(keyword);
        if (HasFailure()) break;
    }
}

TEST(TextMatchers, KeywordPrefixReportsWhereItStopped) {
    const char16_t* text = u"\u4E2D\u56FD\u6765";
    const char16_t* keyword = u"zhongg";
    const char16_t* textEnd = nullptr;
    const char16_t* keywordEnd = nullptr;
    ASSERT_EQ(MatchKeywordPrefix(text, keyword, 0, 1, 1, 0, &textEnd, &keywordEnd), 1);
    EXPECT_EQ(textEnd, text + 2);
    EXPECT_EQ(keywordEnd, keyword + 6);
    EXPECT_EQ(MatchKeywordPrefix(u"ab", u"abc", 0, 1, 1, 0, nullptr, nullptr), 0);

    // Every reading and split counts; the nearest end is reported.
    const char16_t* bohe = u"薄荷糖";
    ASSERT_EQ(MatchKeywordPrefix(bohe, u"boh", 0, 1, 1, 0, &textEnd, nullptr), 1);
    EXPECT_EQ(textEnd, bohe + 2);
    const char16_t* encs = u"恩淖常侍";
    ASSERT_EQ(MatchKeywordPrefix(encs, u"encs", 0, 1, 1, 0, &textEnd, nullptr), 1);
    EXPECT_EQ(textEnd, encs + 4);
    EXPECT_EQ(MatchKeywordPrefix(bohe, u"bohex", 0, 1, 1, 0, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace tolvane
