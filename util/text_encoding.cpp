#include "util/text_encoding.h"

#include <algorithm>
#include <iterator>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

struct UnitRange {
    char16_t first;
    char16_t last;
};

// Sorted, so a binary search finds a unit.
constexpr UnitRange kCjkPunctuation[] = {
    {0x00A8, 0x00A8}, {0x00B7, 0x00B7}, {0x02C6, 0x02C7}, {0x02C9, 0x02C9}, {0x0394, 0x0394},
    {0x0398, 0x0398}, {0x03A3, 0x03A3}, {0x03A6, 0x03A6}, {0x03A8, 0x03A9}, {0x03B6, 0x03B6},
    {0x03BE, 0x03BE}, {0x2010, 0x2010}, {0x2013, 0x2016}, {0x2018, 0x2019}, {0x201C, 0x201D},
    {0x2026, 0x2026}, {0x2192, 0x2192}, {0x2236, 0x2236}, {0x2248, 0x2248}, {0x2264, 0x2265},
    {0x2460, 0x2469}, {0x2474, 0x2486}, {0x25A1, 0x25A1}, {0x25B2, 0x25B2}, {0x25CF, 0x25CF},
    {0x3001, 0x3003}, {0x3005, 0x3005}, {0x3008, 0x3011}, {0x3014, 0x3017}, {0x301D, 0x301E},
    {0xFE30, 0xFE31}, {0xFE34, 0xFE44}, {0xFE49, 0xFE52}, {0xFE54, 0xFE57}, {0xFE59, 0xFE66},
    {0xFE68, 0xFE6B}, {0xFF01, 0xFF01}, {0xFF04, 0xFF04}, {0xFF07, 0xFF09}, {0xFF0C, 0xFF0C},
    {0xFF0E, 0xFF0E}, {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF1F}, {0xFF5E, 0xFF5E}, {0xFFE0, 0xFFE1},
    {0xFFE3, 0xFFE3},
};

char16_t UnitAt(std::string_view bytes, size_t k) {
    return static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * k]) |
                                 static_cast<uint8_t>(bytes[2 * k + 1]) << 8);
}

std::u16string Utf16LeUnits(std::string_view bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = UnitAt(bytes, k);
    return out;
}

// Whether an even-length buffer reads as UTF-16LE text: few units outside plain ASCII,
// ideographs and Chinese punctuation, and either some ASCII or almost nothing else.
bool LooksLikeUtf16Le(std::string_view bytes) {
    // Bytes that are all ASCII and hold no zero byte are 8-bit text: as UTF-16 they would be
    // pairs of letters read as ideographs ("readme" as three Chinese characters).
    const bool eightBitAscii = std::all_of(bytes.begin(), bytes.end(), [](char b) {
        return b != 0 && static_cast<uint8_t>(b) < 0x80;
    });
    if (eightBitAscii) return false;

    const size_t units = bytes.size() / 2;
    size_t plain = 0, chinese = 0, punctuation = 0, other = 0;
    for (size_t k = 0; k < units; ++k) {
        const char16_t u = UnitAt(bytes, k);
        if (u == 0) return false;
        if (u == u'\t' || u == u'\n' || u == u'\r' || (u >= 0x20 && u <= 0x7E)) {
            ++plain;
        } else if (u >= 0x4E00 && u <= 0x9FA5) {
            ++chinese;
        } else if (IsCjkPunctuation(u)) {
            ++punctuation;
        } else {
            ++other;
        }
    }
    auto percent = [units](size_t count) { return static_cast<double>(count) / units * 100.0; };
    return percent(other) <= 8.0 &&
           (percent(plain) > 5.0 || percent(plain + chinese + punctuation) >= 90.0);
}

}  // namespace

bool IsCjkPunctuation(char16_t c) {
    const auto it = std::upper_bound(std::begin(kCjkPunctuation), std::end(kCjkPunctuation), c,
                                     [](char16_t v, const UnitRange& r) { return v < r.first; });
    return it != std::begin(kCjkPunctuation) && c <= std::prev(it)->last;
}

TextEncodingCode DecodeTextAutoDetect(std::string_view bytes, std::u16string* text,
                                      ByteOrderMarkCode* mark) {
    if (mark != nullptr) *mark = ByteOrderMarkCode::None;
    if (bytes.empty()) {
        if (text != nullptr) text->clear();
        return TextEncodingCode::Utf8;
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        if (text != nullptr) *text = Utf16LeUnits(bytes.substr(2));
        if (mark != nullptr) *mark = ByteOrderMarkCode::Utf16Le;
        return TextEncodingCode::Utf16Le;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        if (text != nullptr) *text = Utf8ToUtf16(bytes.substr(3));
        if (mark != nullptr) *mark = ByteOrderMarkCode::Utf8;
        return TextEncodingCode::Utf8;
    }
    if (bytes.size() % 2 == 0 && LooksLikeUtf16Le(bytes)) {
        if (text != nullptr) *text = Utf16LeUnits(bytes);
        return TextEncodingCode::Utf16Le;
    }
    return ChooseGbkOrUtf8(bytes, text);
}

TextEncodingCode ChooseGbkOrUtf8(std::string_view bytes, std::u16string* text) {
    // Each decoder turns bytes foreign to it into one replacement unit per byte or so, so the
    // encoding that gives fewer units fits better; a tie goes to UTF-8.
    std::u16string gbk = GbkToUtf16(bytes);
    std::u16string utf8 = Utf8ToUtf16(bytes);
    const bool chooseGbk = gbk.size() < utf8.size();
    if (text != nullptr) *text = std::move(chooseGbk ? gbk : utf8);
    return chooseGbk ? TextEncodingCode::Gbk : TextEncodingCode::Utf8;
}

}  // namespace tolvane
