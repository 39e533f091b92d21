/*
 * Converts between UTF-16 text and percent escapes over the bytes of UTF-8 or GBK. UrlEncode
 * encodes the whole text once and then escapes it byte by byte. UrlDecode gathers bytes from
 * escapes and from literal units, encoding each literal unit alone, then converts all the bytes
 * back in a single call. That single call is what rejoins a multi-byte character written as
 * several escapes.
 */
#include "util/url_coding.h"

#include "platform/text_codec.h"

namespace tolvane {
namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

bool IsUnreserved(uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
           b == '-' || b == '.' || b == '_' || b == '~';
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// The encoded bytes of one UTF-16 unit on its own: a lone half of a surrogate pair is encoded as
// the codec encodes any unpaired surrogate.
void AppendUnitBytes(std::string& bytes, char16_t unit, int32_t utf8) {
    // A unit below 0x80 is its own byte in both encodings, so no codec call is needed.
    if (unit < 0x80) {
        bytes.push_back(static_cast<char>(unit));
        return;
    }
    // Each unit is encoded alone, so the two halves of a literal surrogate pair are encoded
    // separately.
    const std::u16string_view one(&unit, 1);
    bytes += utf8 ? Utf16ToUtf8(one) : Utf16ToGbk(one);
}

}  // namespace

std::u16string UrlEncode(std::u16string_view text, int32_t utf8) {
    const std::string bytes = utf8 ? Utf16ToUtf8(text) : Utf16ToGbk(text);
    std::u16string result;
    result.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        if (IsUnreserved(b)) {
            result.push_back(static_cast<char16_t>(b));
        } else {
            result.push_back(u'%');
            // The high nibble comes first: byte 0xE4 gives "%E4".
            result.push_back(kHexDigits[b >> 4]);
            result.push_back(kHexDigits[b & 0x0F]);
        }
    }
    return result;
}

std::u16string UrlDecode(std::u16string_view text, int32_t utf8) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // An escape needs two units after the "%". "100%" and "%4" therefore keep their "%" as a
        // literal unit.
        if (text[i] == u'%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high << 4 | low));
                i += 3;
                continue;
            }
        }
        AppendUnitBytes(bytes, text[i], utf8);
        ++i;
    }
    // The text ends at the first zero byte, so "a%00b" decodes to "a".
    const std::string_view decoded = std::string_view(bytes).substr(0, bytes.find('\0'));
    return utf8 ? Utf8ToUtf16(decoded) : GbkToUtf16(decoded);
}

}  // namespace tolvane
