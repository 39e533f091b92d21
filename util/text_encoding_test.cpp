/*
 * Checks DecodeTextAutoDetect against a table of inputs that reaches every branch: each byte-order
 * mark, the UTF-16LE statistics test and its rejections, and the GBK-or-UTF-8 choice. It then
 * checks IsCjkPunctuation over the whole 16-bit range.
 */
#include "util/text_encoding.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(DecodeTextAutoDetect, Table) {
    using E = TextEncodingCode;
    using M = ByteOrderMarkCode;
    struct Case {
        std::string_view bytes;
        E encoding;
        M mark;
        std::u16string_view text;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {""sv, E::Utf8, M::None, u""},
        {"\xFF\xFE\x41\x00\x42"sv, E::Utf16Le, M::Utf16Le, u"A"},  // the odd byte is dropped
        {"\xEF\xBB\xBF\xE4\xB8\xAD"sv, E::Utf8, M::Utf8, u"中"},
        {"a\0b\0"sv, E::Utf16Le, M::None, u"ab"},
        {"\x2D\x4E\x87\x65"sv, E::Utf16Le, M::None, u"中文"},
        // ASCII without a zero byte is 8-bit text, not pairs read as ideographs.
        {"readme"sv, E::Utf8, M::None, u"readme"},
        {"hello world!"sv, E::Utf8, M::None, u"hello world!"},
        // A zero unit anywhere ends the UTF-16 test.
        {"a\0\0\0b\0c\0"sv, E::Utf8, M::None, u"a\0\0\0b\0c\0"sv},
        {"\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4"sv, E::Gbk, M::None, u"中文测试"},
        {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95"sv, E::Utf8, M::None, u"中文测试"},
        {"abc"sv, E::Utf8, M::None, u"abc"},
    };
    for (const auto& c : cases) {
        // Both outputs start out holding other values, so each case also proves that the call
        // overwrites them, including setting the mark back to None.
        std::u16string text = u"stale";
        ByteOrderMarkCode mark = M::Utf8;
        EXPECT_EQ(DecodeTextAutoDetect(c.bytes, &text, &mark), c.encoding) << c.bytes;
        EXPECT_EQ(mark, c.mark) << c.bytes;
        EXPECT_EQ(text, c.text) << c.bytes;
        // Called without out-pointers, the detection must still give the same encoding.
        EXPECT_EQ(DecodeTextAutoDetect(c.bytes), c.encoding) << c.bytes;
    }
}

TEST(IsCjkPunctuation, HoldsExactlyTheListedUnits) {
    using namespace std::string_view_literals;
    int count = 0;
    // Counting all 65536 units pins the table's total, so any added or dropped range fails here.
    for (uint32_t c = 0; c <= 0xFFFF; ++c)
        count += IsCjkPunctuation(static_cast<char16_t>(c));
    EXPECT_EQ(count, 145);
    for (char16_t c : u"\u00A8\u3001\u3011\uFF0C\uFFE3\u2486"sv)
        EXPECT_TRUE(IsCjkPunctuation(c));
    // Units just outside a range end, an ideograph and an ASCII comma must not match.
    for (char16_t c : u"\u00A7\u3004\u3012\uFFE2\u4E00,"sv)
        EXPECT_FALSE(IsCjkPunctuation(c));
}

}  // namespace
}  // namespace tolvane
