/*
 * Encodes bytes as base64 text through a caller-given 64-unit alphabet, padding a short final
 * group with '='. Decodes text written in the standard letters, digits, + and /. Encoding packs
 * three bytes into a 24-bit group read as four 6-bit indices. Decoding turns four units back into
 * up to three bytes.
 */
#include "util/base64.h"

namespace tolvane {

std::u16string Base64Encode(const uint8_t* bytes, int64_t count, std::u16string_view alphabet) {
    std::u16string text;
    // Example: the single byte 0x4D gives the group 0x4D0000, which yields indices 19 and 16
    // followed by two '='.
    if (count < 1 || alphabet.size() < 64) return text;
    text.reserve(static_cast<size_t>((count + 2) / 3 * 4));
    for (int64_t i = 0; i < count; i += 3) {
        const int64_t left = count - i;
        const uint32_t group = (uint32_t{bytes[i]} << 16) |
                               (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                               (left > 2 ? uint32_t{bytes[i + 2]} : 0);
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(left > 1 ? alphabet[(group >> 6) & 63] : u'=');
        text.push_back(left > 2 ? alphabet[group & 63] : u'=');
    }
    return text;
}

static uint32_t Base64Digit(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    // Any other unit, '=' included, reads as 0 instead of failing.
    return 0;
}

std::vector<uint8_t> Base64Decode(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    size_t i = 0;
    while (true) {
        // Line breaks are skipped only at the start of a group of four.
        while (i < text.size() && (text[i] == u'\r' || text[i] == u'\n'))
            ++i;
        const size_t left = text.size() - i;
        // A single leftover unit yields no byte.
        if (left < 2) break;
        const uint32_t a = Base64Digit(text[i]);
        const uint32_t b = Base64Digit(text[i + 1]);
        bytes.push_back(static_cast<uint8_t>((a << 2) | (b >> 4)));
        if (left < 3 || text[i + 2] == u'=') break;
        const uint32_t c = Base64Digit(text[i + 2]);
        bytes.push_back(static_cast<uint8_t>(((b & 15) << 4) | (c >> 2)));
        if (left < 4 || text[i + 3] == u'=') break;
        const uint32_t d = Base64Digit(text[i + 3]);
        bytes.push_back(static_cast<uint8_t>(((c & 3) << 6) | d));
        i += 4;
    }
    return bytes;
}

}  // namespace tolvane
