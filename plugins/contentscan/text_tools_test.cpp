#include "plugins/contentscan/text_tools.h"

#include <gtest/gtest.h>

namespace tolvane::contentscan {
namespace {

std::u16string Cells(int filled, int empty) {
    return std::u16string(filled, u'\u25A0') + std::u16string(empty, u'\u25A1');
}

TEST(FormatProgressBar, BarAndPercentTable) {
    struct Case {
        int32_t width;
        int64_t total;
        int64_t current;
        std::u16string expected;
    };
    const Case cases[] = {
        {20, 8, 0, Cells(0, 20) + u" 0%"},
        {20, 8, 3, Cells(7, 13) + u" 37.5%"},
        {20, 8, 8, Cells(20, 0) + u" 100%"},
        {20, 3, 1, Cells(6, 14) + u" 33.33%"},   // cut after two decimals, not rounded
        {20, 3, 2, Cells(13, 7) + u" 66.66%"},
        {20, 20, 30, Cells(30, 0) + u" 150%"},   // past the total: more cells than the width
        {0, 8, 3, u" 37.5%"},                    // no cells at all
        {20, 2000000, 1, Cells(0, 20) + u" 5E-05%"},  // exponent form has no "." to cut
        {20, 0, 5, Cells(0, 20) + u" 0%"},       // an empty total counts as nothing done
        {10, 7, 7, Cells(10, 0) + u" 100%"},     // 9.9999999... cells count as 10
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatProgressBar({c.width, c.total}, c.current), c.expected)
            << c.width << " " << c.total << " " << c.current;
    }
}

TEST(ParseEncodingName, NamesAreComparedExactly) {
    struct Case {
        std::u16string_view name;
        EncodingCode code;
    };
    const Case cases[] = {
        {u"自动检测", kDetectEncoding}, {u"UTF-8", kEncodingUtf8},
        {u"UTF8", kEncodingUtf8},       {u"GBK", kEncodingGbk},
        {u"GBK2312", kEncodingGbk},     {u"UTF-16", kEncodingUtf16Le},
        {u"UTF16", kEncodingUtf16Le},   {u"UTF-16 LE", kEncodingUtf16Le},
        {u"UTF16LE", kEncodingUtf16Le}, {u"utf-8", kDetectEncoding},
        {u" UTF-8", kDetectEncoding},   {u"UTF_8", kDetectEncoding},
        {u"", kDetectEncoding},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseEncodingName(c.name), c.code)
            << std::string(c.name.begin(), c.name.end());
    }
}

TEST(TruncateText, LongTextsKeepTheirHeadAndTheSuffix) {
    const std::u16string hundred(100, u'a');
    EXPECT_EQ(TruncateText(hundred, u"..."), hundred);

    std::u16string line(150, u'b');
    EXPECT_EQ(TruncateText(line, u"..."), std::u16string(97, u'b') + u"...");

    // A suffix of the whole limit or more replaces the text.
    const std::u16string longSuffix(120, u'-');
    EXPECT_EQ(TruncateText(line, longSuffix), longSuffix);

    // The cut may split a surrogate pair; the length is still exactly 100 units.
    std::u16string pairs;
    for (int i = 0; i < 60; ++i) pairs += u"\U0001F600";
    const std::u16string cut = TruncateText(pairs, u"...");
    EXPECT_EQ(cut.size(), 100u);
    EXPECT_EQ(cut.substr(97), u"...");
}

}  // namespace
}  // namespace tolvane::contentscan
