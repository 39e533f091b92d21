// The loader's and the saver's text conversions give exactly what the platform's conversions give.
#include "tabledb/text_units.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

// Units that exercise every rule: ASCII runs (the eight-at-a-time path), two- and three-byte
// characters, pairs, lone surrogates of both halves and the kept bytes among them.
std::u16string RandomUnits(std::mt19937& random, size_t length) {
    static constexpr char16_t kSpecial[] = {0x7F,   0x80,   0x7FF,  0x800,  0x4E2D, 0xFFFF,
                                            0xD800, 0xDBFF, 0xDC00, 0xDC7F, 0xDC80, 0xDCFF,
                                            0xDD00, 0xDFFF, 0xFFFD};
    std::u16string text;
    while (text.size() < length) {
        switch (random() % 5) {
            case 0:
            case 1:
                for (size_t run = random() % 20; run > 0; --run)
                    text.push_back(char16_t(1 + random() % 0x7F));
                break;
            case 2:
                text.push_back(kSpecial[random() % std::size(kSpecial)]);
                break;
            case 3:
                text.push_back(char16_t(0xD800 + random() % 0x400));
                text.push_back(char16_t(0xDC00 + random() % 0x400));
                break;
            default:
                text.push_back(char16_t(1 + random() % 0xFFFF));
        }
    }
    return text;
}

TEST(TextUnits, Utf16ToUtf8MatchesThePlatformConversion) {
    std::mt19937 random(22);
    for (int round = 0; round < 3000; ++round) {
        const std::u16string text = RandomUnits(random, random() % 70);
        // Unaligned, as texts lie in the file.
        std::vector<uint8_t> bytes(2 * text.size() + 1);
        std::memcpy(bytes.data() + 1, text.data(), 2 * text.size());
        const std::string expected = Utf16ToUtf8(text);
        ASSERT_EQ(text_units::Utf8Length(bytes.data() + 1, text.size()), expected.size());
        std::string out(expected.size(), '\0');
        ASSERT_EQ(text_units::WriteUtf8(bytes.data() + 1, text.size(), out.data()), expected.size());
        ASSERT_EQ(out, expected) << "round " << round;
    }
}

TEST(TextUnits, Utf8ToUtf16MatchesTheLosslessReading) {
    std::mt19937 random(23);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const size_t length = random() % 70;
        while (bytes.size() < length) {
            if (random() % 2) {
                bytes += Utf16ToUtf8(RandomUnits(random, 1 + random() % 4));  // mostly valid
            } else {
                bytes.push_back(char(1 + random() % 255));  // anything, malformed included
            }
        }
        const std::u16string expected = Utf8ToUtf16Lossless(bytes);
        std::vector<uint8_t> out(2 * bytes.size() + 2);
        ASSERT_EQ(text_units::WriteUtf16(bytes, out.data()), 2 * expected.size());
        ASSERT_EQ(std::memcmp(out.data(), expected.data(), 2 * expected.size()), 0)
            << "round " << round;
    }
}

TEST(TextUnits, CountUnitsStopsAtTheFirstZeroUnitOrTheLimit) {
    const std::u16string text = u"abcdefghijk\u0100lmnop";
    for (size_t zeroAt = 0; zeroAt <= text.size(); ++zeroAt) {
        std::u16string withZero = text;
        if (zeroAt < text.size()) withZero[zeroAt] = 0;
        const auto* units = reinterpret_cast<const uint8_t*>(withZero.data());
        EXPECT_EQ(text_units::CountUnits(units, withZero.size()), zeroAt);
        EXPECT_EQ(text_units::CountUnits(units, zeroAt / 2), zeroAt / 2);
    }
    // A zero byte that is half of a unit is no zero unit.
    const std::u16string halves = u"\u0100\u0001\u4e00";
    EXPECT_EQ(text_units::CountUnits(reinterpret_cast<const uint8_t*>(halves.data()), 3), 3u);
}

}  // namespace
}  // namespace tolvane
