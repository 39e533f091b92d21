#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tolvane {
namespace {

TEST(Utf8ToUtf16, DecodesValidAndReplacesInvalidWithoutStopping) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xE4\xB8\xAD\xE5\x9B\xBD", u"中国"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xFFz", u"a\uFFFDz"},                            // byte that never starts a sequence
        {"a\xE4\xB8z", u"a\uFFFDz"},                        // truncated sequence, next char kept
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong form
        {"\xED\xA0\x80x", u"\uFFFD\uFFFD\uFFFDx"},          // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"end\xE4", u"end\uFFFD"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(Utf16ToUtf8, EncodesPairsAndReplacesLoneSurrogates) {
    EXPECT_EQ(Utf16ToUtf8(u"中国 ok"), "\xE4\xB8\xAD\xE5\x9B\xBD ok");
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    EXPECT_EQ(Utf16ToUtf8(lone),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    const char16_t trailingHigh[] = {u'x', 0xDBFF, 0};
    EXPECT_EQ(Utf16ToUtf8(trailingHigh), "x\xEF\xBF\xBD");
    // U+DC80-U+DCFF alone stand for kept bytes (see Utf8ToUtf16Lossless); U+DC7F does not.
    const char16_t kept[] = {0xDC7F, 0xDC80, 0xDCFF, 0};
    EXPECT_EQ(Utf16ToUtf8(kept), "\xEF\xBF\xBD\x80\xFF");
}

// File-system names keep every byte: several names that are not UTF-8 must stay apart and reach
// the system again as they came.
TEST(Utf8ToUtf16Lossless, KeepsEveryByteThroughTheRoundTrip) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"plain 中国 \xF0\x9F\x98\x80", u"plain 中国 \U0001F600"},
        {"a\xFFz", u"a\xDCFFz"},
        {"a\xFEz", u"a\xDCFEz"},                  // apart from the one before
        {"a\xE4\xB8z", u"a\xDCE4\xDCB8z"},        // each byte of a cut sequence
        {"\xC0\xAF", u"\xDCC0\xDCAF"},            // overlong form
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},  // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"end\x80", u"end\xDC80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16Lossless(c.in), c.out) << c.in;
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16Lossless(c.in)), c.in);
    }
    // Every single byte and every pair of bytes.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(Utf16ToUtf8(Utf8ToUtf16Lossless(bytes)), bytes) << a << " " << b;
        }
    }
    EXPECT_EQ(ShowableText(u"a\xDCFF\xDC80z\xD800"), u"a\uFFFD\uFFFDz\xD800");
    EXPECT_EQ(ShowableText(u"中 ok"), u"中 ok");
}

TEST(Gbk, RoundTripsChineseAndAscii) {
    const std::string gbk =
        "\xD6\xD0\xB9\xFA"
        "abc";  // 中国abc
    EXPECT_EQ(GbkToUtf16(gbk), u"中国abc");
    EXPECT_EQ(Utf16ToGbk(u"中国abc"), gbk);
    EXPECT_EQ(Utf16ToGbk(u"\U0001F600x"), "?x");
    EXPECT_EQ(Utf16ToGbk(u"€"), "\x80");
}

TEST(Gbk, BadBytesBecomeReplacementAndDecodingGoesOn) {
    EXPECT_EQ(GbkToUtf16("\xFF"
                         "a"),
              u"\uFFFDa");
    EXPECT_EQ(GbkToUtf16("\xD6 a"), u"\uFFFD a");  // lead byte before a non-trail byte
    EXPECT_EQ(GbkToUtf16("ab\xD6"), u"ab\uFFFD");  // lead byte at the end
}

TEST(Utf8, CharacterLengthsSplitAsTheLosslessDecode) {
    const struct {
        std::string_view bytes;
        size_t length;
    } cases[] = {
        {"", 0},
        {"a", 1},
        {"\xC3\xA9", 2},
        {"\xE4\xB8\xAD", 3},
        {"\xF0\x9F\x98\x80", 4},
        {"\xC3T", 1},              // a lead byte before ASCII
        {"\xEFT", 1},
        {"\xE4\x38\xAD", 1},      // a bad middle byte
        {"\xE4\xB8", 1},          // cut short
        {"\xC0\x80", 1},          // overlong
        {"\xED\xA0\x80", 1},      // a surrogate
        {"\xF4\x90\x80\x80", 1},  // past U+10FFFF
        {"\x80", 1},
        {"\xFF", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8CharLength(c.bytes), c.length) << c.bytes;
        if (c.length == 0) continue;
        EXPECT_EQ(Utf8ToUtf16Lossless(c.bytes).size() -
                      Utf8ToUtf16Lossless(c.bytes.substr(c.length)).size(),
                  c.length == 4 ? 2u : 1u)
            << c.bytes;
    }
}

TEST(Gbk, PerCharacterDecodeAgreesWithTextDecode) {
    EXPECT_TRUE(IsGbkLeadByte(0xD6));
    EXPECT_FALSE(IsGbkLeadByte(0x41));
    EXPECT_EQ(DecodeGbkPair(0xD6, 0xD0), u'中');
    EXPECT_EQ(DecodeGbkPair(0x41, 0x41), 0);
    EXPECT_EQ(DecodeGbkSingle('A'), u'A');
    EXPECT_EQ(DecodeGbkSingle(0xFF), 0);
    // Character lengths split a text exactly where the text decode does.
    const struct {
        std::string_view bytes;
        size_t length;
    } cases[] = {
        {"", 0},          {"a", 1},     {"\xD6\xD0", 2}, {"\xD6", 1},
        {"\xD6 ", 1},     {"\xFFq", 1}, {"\x80q", 1},    {"\x81\x30", 1},
        {"\x81\x7F", 1}, {"\xA1\x40", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GbkCharLength(c.bytes), c.length) << c.bytes;
        if (c.length == 0) continue;
        EXPECT_EQ(GbkToUtf16(c.bytes).size() - GbkToUtf16(c.bytes.substr(c.length)).size(), 1u)
            << c.bytes;
    }
}

TEST(Gbk, FirstUseFromManyThreadsSeesOneTable) {
    std::vector<std::thread> threads;
    std::vector<char16_t> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = DecodeGbkPair(0xB9, 0xFA); });
    for (auto& t : threads)
        t.join();
    for (char16_t c : seen)
        EXPECT_EQ(c, u'国');
}

}  // namespace
}  // namespace tolvane
