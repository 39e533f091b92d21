#include "util/letter_mask.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

constexpr int32_t Letters(const char* letters) {
    int32_t bits = 0;
    for (; *letters != 0; ++letters)
        bits |= 1 << (*letters - 'a');
    return bits;
}

TEST(LetterMask, ComputeLetterMask) {
    const struct {
        std::u16string text;
        int32_t expected;
    } cases[] = {
        {u"", 0},
        {u"  .,!-_", 0},
        {u"\uFF41\uFF11", 0},  // full-width a and 1
        {u"\u9FA6\u3400", 0},  // CJK outside the table's range
        {u"\u55EF", kMaskChinese},
        {u"\u70EA", kMaskChinese},
        {u"?", kMaskQuestion | kMaskLetterOrWildcard},
        {u"*", kMaskStar | kMaskLetterOrWildcard},
        {u"ab1", Letters("ab") | kMaskLetterOrWildcard | kMaskAsciiLetter | kMaskDigit},
        {u"AbZ", Letters("abz") | kMaskLetterOrWildcard | kMaskAsciiLetter},
        // 行: hang, xing, heng; reading letters set no letter-present bit
        {u"\u884C", Letters("aeghinx") | kMaskChinese},
        {u"\u4E2D9", Letters("ghnoz") | kMaskChinese | kMaskDigit},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComputeLetterMask(c.text), c.expected) << Utf16ToUtf8(c.text);
    }
}

TEST(LetterMask, ReadingWithUOrVSetsBothLetters) {
    // 律 is stored as "lv", 路 as "lu"/"luo"; the matchers take u and v as one letter.
    const int32_t lv = ComputeLetterMask(u"\u5F8B");
    const int32_t lu = ComputeLetterMask(u"\u8DEF");
    EXPECT_EQ(lv & Letters("uv"), Letters("uv"));
    EXPECT_EQ(lu & Letters("uv"), Letters("uv"));
    EXPECT_EQ(FeatureMaskAdmits(lv, ComputeLetterMask(u"lu"), 1), 1);
    EXPECT_EQ(FeatureMaskAdmits(lu, ComputeLetterMask(u"lv"), 1), 1);
    // An ASCII u stays what it is.
    EXPECT_EQ(ComputeLetterMask(u"u") & Letters("v"), 0);
}

TEST(LetterMask, FeatureMaskAdmits) {
    const int32_t zhongguo = ComputeLetterMask(u"\u4E2D\u56FD");  // 中国
    const struct {
        const char16_t* subject;
        const char16_t* term;
        int32_t pinyinOn;
        int32_t expected;
    } cases[] = {
        {u"abc", u"\u4E2D", 1, 0},        // Chinese term, no Chinese in the subject
        {u"abc", u"12", 1, 0},            // digit term, no digit in the subject
        {u"abc1", u"12", 1, 1},           //
        {u"abc", u"?", 0, 1},             // no letter in the term
        {u"\u4E2D\u56FD", u"zg", 1, 1},   // reading letters stand in
        {u"\u4E2D\u56FD", u"zg", 0, 0},   // not without pinyin
        {u"\u4E2D\u56FD", u"zgx", 1, 0},  // x in no reading
        {u"abc", u"cab", 0, 1},           //
        {u"abc", u"abd", 0, 0},           //
        {u"ABC", u"abc", 0, 1},           // letters in either case
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            FeatureMaskAdmits(ComputeLetterMask(c.subject), ComputeLetterMask(c.term), c.pinyinOn),
            c.expected)
            << Utf16ToUtf8(c.subject) << " / " << Utf16ToUtf8(c.term) << " pinyin " << c.pinyinOn;
    }
    EXPECT_EQ(FeatureMaskAdmits(zhongguo, ComputeLetterMask(u"zhongguo"), 1), 1);
}

}  // namespace
}  // namespace tolvane
