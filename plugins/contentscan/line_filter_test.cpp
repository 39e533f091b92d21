#include "plugins/contentscan/line_filter.h"

#include <gtest/gtest.h>

#include "platform/text_codec.h"

namespace tolvane::contentscan {
namespace {

TEST(RequiredGroupText, TheLongestPieceBetweenWildcardsAndSeparatorsWithoutLettersFirst) {
    const auto blankParts = [](char16_t c) { return c == u' '; };
    struct Case {
        std::u16string group;
        std::optional<std::u16string> required;
    };
    const Case cases[] = {
        {u"*config*", u"config"},
        {u"*123*", u"123"},
        {u"*ab* *12*", u"12"},                 // digits cannot stand for a Chinese character
        {u"*abc* *de*", u"abc"},
        {u"a*bcd?e", u"bcd"},                  // typed wildcards part the text too
        {u"*中文*", u"中文"},
        {u"*x中文yz*", u"x中文yz"},
        {u"*", std::nullopt},
        {u"*?*", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RequiredGroupText(c.group, blankParts), c.required) << Utf16ToUtf8(c.group);
    }
    // Without a blank separator, "foo bar" is one term and must be found whole.
    EXPECT_EQ(RequiredGroupText(u"*foo bar*", [](char16_t) { return false; }), u"foo bar");
}

// Where the filter finds its first place in the bytes of `text` in `encoding`.
int64_t FindIn(const std::vector<std::u16string>& required, EncodingCode encoding,
               std::u16string_view text, int64_t base = 0) {
    std::string bytes;
    switch (encoding) {
        case kEncodingUtf8:
            bytes = Utf16ToUtf8(text);
            break;
        case kEncodingGbk:
            bytes = Utf16ToGbk(text);
            break;
        default:
            for (const char16_t u : text) {
                bytes += static_cast<char>(u & 0xFF);
                bytes += static_cast<char>(u >> 8);
            }
    }
    const LineFilter filter(required, encoding, u"\n");
    EXPECT_TRUE(filter.Usable());
    return filter.Find(bytes.data(), static_cast<int64_t>(bytes.size()), base);
}

TEST(LineFilter, FindsTheRequiredTextsInTheFilesEncoding) {
    const std::u16string tail = u"01234567890123456789 the end";  // past one 16-byte block
    for (const EncodingCode e : {kEncodingUtf8, kEncodingGbk, kEncodingUtf16Le}) {
        const int64_t unit = e == kEncodingUtf16Le ? 2 : 1;
        const int64_t chinese = e == kEncodingUtf8 ? 3 : 2;
        EXPECT_EQ(FindIn({u"中文"}, e, u"ab\n说中文\n"), 3 * unit + chinese) << e;
        EXPECT_EQ(FindIn({u"end"}, e == kEncodingUtf16Le ? kEncodingUtf8 : e, tail), 25) << e;
        EXPECT_EQ(FindIn({u"99"}, e, tail), -1) << e;
        // The first of several groups' texts.
        EXPECT_EQ(FindIn({u"89", u"23"}, e, tail), 2 * unit) << e;
    }
    // Letters in either case.
    EXPECT_EQ(FindIn({u"Config"}, kEncodingUtf8, u"xx\nCONFIG\n"), 3);
    // A UTF-16 unit is found at even file offsets only: 0x3100 0x0032 holds "1 2" at an odd one.
    EXPECT_EQ(FindIn({u"\u3231"}, kEncodingUtf16Le, u"\u3100\u0032"), -1);
    EXPECT_EQ(FindIn({u"\u3231"}, kEncodingUtf16Le, u"\u3231", 1), -1);
    // A text lying partly outside the bytes is not found.
    EXPECT_EQ(FindIn({u"end!"}, kEncodingUtf8, tail), -1);
}

TEST(LineFilter, ALineWithChineseQualifiesForLettersItsReadingsOrASCIIHold) {
    // "config": 从 (cong) and 非 (fei) hold all its letters; 配置 (pei zhi) lacks c, o, n, f
    // and g, unless the line has them as ASCII letters, in either case.
    struct Case {
        std::u16string text;
        int64_t lineWithChinese;  // the index of the qualifying line, -1 for none
    };
    const Case cases[] = {
        {u"xx\n从非\n", 1},
        {u"xx\n配置\n", -1},
        {u"xx\n配置\n从非 too\n", 2},
        {u"配置 CoNFG\n", 0},
        {u"配置 CoNF\n", -1},  // no g
        {u"从非", 0},            // a last line without a line break
        {u"plain ascii\n从\n", -1},  // 从 lacks f and i
    };
    for (const EncodingCode e : {kEncodingUtf8, kEncodingGbk}) {
        for (const Case& c : cases) {
            std::u16string_view text = c.text;
            int64_t expected = -1;
            if (c.lineWithChinese >= 0) {
                size_t at = 0;
                for (int64_t line = 0; line < c.lineWithChinese; ++line) at = text.find(u'\n', at) + 1;
                expected = static_cast<int64_t>(
                    (e == kEncodingUtf8 ? Utf16ToUtf8(text.substr(0, at)) : Utf16ToGbk(text.substr(0, at)))
                        .size());
            }
            EXPECT_EQ(FindIn({u"config"}, e, text), expected) << e << " " << Utf16ToUtf8(text);
        }
        // The first line that qualifies, past many that do not and over several blocks.
        std::u16string many;
        for (int i = 0; i < 500; ++i) many += u"配置 " + Utf8ToUtf16(std::to_string(i)) + u" 数据\n";
        const int64_t before = static_cast<int64_t>(
            (e == kEncodingUtf8 ? Utf16ToUtf8(many) : Utf16ToGbk(many)).size());
        EXPECT_EQ(FindIn({u"config"}, e, many), -1) << e;
        EXPECT_EQ(FindIn({u"config"}, e, many + u"从 x 非\n" + many), before) << e;
        // Lines of Chinese alone, with the characters that qualify at every place of a block
        // (a block's characters are looked at many at a time).
        for (int before = 0; before < 70; ++before) {
            const std::u16string dense =
                u"xx\n" + std::u16string(before, u'配') + u"从非" + std::u16string(70, u'置') + u"\n";
            EXPECT_EQ(FindIn({u"config"}, e, dense), 3) << e << " " << before;
        }
        // "u" and "v" stand for each other in readings: 绿 (lv) for "lu", 路 (lu) for "lv".
        EXPECT_EQ(FindIn({u"lu"}, e, u"绿\n"), 0) << e;
        EXPECT_EQ(FindIn({u"lv"}, e, u"路\n"), 0) << e;
    }
}

TEST(LineFilter, IsNotUsableWhereNoSoundTestExists) {
    struct Case {
        std::vector<std::u16string> required;
        EncodingCode encoding;
    };
    const Case cases[] = {
        {{}, kEncodingUtf8},
        {{u"abc"}, kEncodingUtf16Le},     // letters: every UTF-16 line may hold Chinese
        {{u"a\nb"}, kEncodingUtf8},       // across a line's end
        {{u"\uFFFD"}, kEncodingUtf8},     // what undecodable bytes turn into
        {{u"\u20AC"}, kEncodingGbk},      // a character with more than one GBK form
        {{u"\U0001F600"}, kEncodingGbk},  // one GBK cannot carry
        {{u"\xD800"}, kEncodingUtf8},     // a lone surrogate
        {{u"12"}, kDetectEncoding},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(LineFilter(c.required, c.encoding, u"\n").Usable())
            << Utf16ToUtf8(c.required.empty() ? u"" : c.required[0]);
    }
}

}  // namespace
}  // namespace tolvane::contentscan
