#include "util/url_coding.h"

#include <gtest/gtest.h>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

TEST(UrlEncode, EscapesEveryByteButTheUnreservedOnes) {
    struct Case {
        std::u16string_view text;
        int32_t utf8;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {u"a b", 1, u"a%20b"},
        {u"A-z.0_9~", 1, u"A-z.0_9~"},
        {u"a+b/c?d=e&f", 1, u"a%2Bb%2Fc%3Fd%3De%26f"},
        {u"100%", 1, u"100%25"},
        {u"", 1, u""},
        {u"中", 1, u"%E4%B8%AD"},
        {u"中", 0, u"%D6%D0"},        // GBK
        {u"a中b", 7, u"a%E4%B8%ADb"},  // any non-zero flag is UTF-8
        {u"\U0001F600", 1, u"%F0%9F%98%80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlEncode(c.text, c.utf8), c.expected) << Utf16ToUtf8(c.text) << " flag " << c.utf8;
    }
}

TEST(UrlDecode, ReadsOneLevelOfEscapesAndKeepsEverythingElse) {
    struct Case {
        std::u16string_view text;
        int32_t utf8;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {u"%E4%B8%AD", 1, u"中"},
        {u"%e4%b8%ad", 1, u"中"},
        {u"%D6%D0", 0, u"中"},
        {u"a%20b", 1, u"a b"},
        {u"a+b", 1, u"a+b"},
        {u"100%", 1, u"100%"},
        {u"%4", 1, u"%4"},
        {u"%zz1", 1, u"%zz1"},
        {u"%41%", 1, u"A%"},
        {u"x%2541", 1, u"x%41"},
        {u"中%41", 1, u"中A"},
        {u"中%41", 0, u"中A"},
        {u"%E4%B8%AD中", 1, u"中中"},  // escapes and literal characters mix freely
        {u"a%00b", 1, u"a"},           // a decoded zero byte ends the text
        {u"%FFa", 1, u"\uFFFDa"},      // an invalid sequence does not stop decoding
        {u"", 1, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlDecode(c.text, c.utf8), c.expected) << Utf16ToUtf8(c.text) << " flag " << c.utf8;
    }
}

TEST(UrlDecode, ConvertsLiteralUnitsOneAtATime) {
    // The halves of a pair written literally are each an unpaired surrogate; escaped, the same
    // character comes back whole.
    EXPECT_NE(UrlDecode(u"\U0001F600", 1), u"\U0001F600");
    EXPECT_EQ(UrlDecode(UrlEncode(u"\U0001F600", 1), 1), u"\U0001F600");
}

TEST(UrlCoding, DecodingUndoesEncodingInBothEncodings) {
    const std::u16string_view texts[] = {u"wd=中 文&pn=10", u"~!@#$%^&*()_+`-={}|[]\\:\";'<>?,./",
                                         u"日本語テキスト", u"\t\r\n"};
    for (const auto text : texts) {
        EXPECT_EQ(UrlDecode(UrlEncode(text, 1), 1), text) << Utf16ToUtf8(text);
        EXPECT_EQ(UrlDecode(UrlEncode(text, 0), 0), text) << Utf16ToUtf8(text);
    }
}

}  // namespace
}  // namespace tolvane
