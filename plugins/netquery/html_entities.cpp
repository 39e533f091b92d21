#include "plugins/netquery/html_entities.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tolvane {
namespace {

struct NamedReference {
    std::u16string_view name;  // without "&", with ";" where the name has one
    std::u16string_view value;
};

// Sorted by name, code unit by code unit.
constexpr NamedReference kNamedReferences[] = {
#include "plugins/netquery/html_entity_table.inc"
};

constexpr size_t kLongestName = 32;  // "CounterClockwiseContourIntegral;"

// What windows-1252 has at 0x80-0x9F, which numeric references of those values stand for; 0
// where it has nothing and the code point stays.
constexpr char16_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool IsAsciiAlphanumeric(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

const NamedReference* FindName(std::u16string_view name) {
    const auto found = std::lower_bound(
        std::begin(kNamedReferences), std::end(kNamedReferences), name,
        [](const NamedReference& reference, std::u16string_view key) { return reference.name < key; });
    return found != std::end(kNamedReferences) && found->name == name ? found : nullptr;
}

void AppendCodePoint(uint32_t code, std::u16string& out) {
    if (code >= 0x80 && code <= 0x9F && kC1Replacements[code - 0x80] != 0) {
        out.push_back(kC1Replacements[code - 0x80]);
    } else if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        out.push_back(u'\uFFFD');
    } else if (code > 0xFFFF) {
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(code));
    }
}

// A numeric reference at `at` (the "&", followed by "#"): its length, its value appended to
// `out`; 0, with nothing appended, when no digit follows.
size_t DecodeNumeric(std::u16string_view text, size_t at, std::u16string& out) {
    size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
    if (hex) ++i;
    const size_t digitsStart = i;
    uint32_t code = 0;
    for (; i < text.size(); ++i) {
        const int digit = hex ? HexValue(text[i]) : (text[i] >= u'0' && text[i] <= u'9' ? text[i] - u'0' : -1);
        if (digit < 0) break;
        // Anything past U+10FFFF gives U+FFFD however long it goes on.
        code = std::min<uint32_t>(code * (hex ? 16 : 10) + static_cast<uint32_t>(digit), 0x110000);
    }
    if (i == digitsStart) return 0;
    if (i < text.size() && text[i] == u';') ++i;
    AppendCodePoint(code, out);
    return i - at;
}

// A named reference at `at` (the "&"): its length, its value appended to `out`; 0, with nothing
// appended, when none is read there.
size_t DecodeNamed(std::u16string_view text, size_t at, CharRefContext context,
                   std::u16string& out) {
    size_t run = at + 1;
    while (run < text.size() && run - at - 1 < kLongestName && IsAsciiAlphanumeric(text[run])) ++run;
    size_t length = run - at - 1;
    if (length == 0) return 0;
    if (run < text.size() && text[run] == u';') ++length;
    for (; length > 0; --length) {
        const NamedReference* reference = FindName(text.substr(at + 1, length));
        if (reference == nullptr) continue;
        const size_t after = at + 1 + length;
        if (!reference->name.ends_with(u';') && context == CharRefContext::AttributeValue &&
            after < text.size() && (text[after] == u'=' || IsAsciiAlphanumeric(text[after]))) {
            return 0;
        }
        if (context == CharRefContext::Text && reference->name.starts_with(u"nbsp")) {
            out.push_back(u' ');
        } else {
            out += reference->value;
        }
        return length + 1;
    }
    return 0;
}

}  // namespace

std::u16string DecodeHtmlEntities(std::u16string_view text, CharRefContext context) {
    size_t amp = text.find(u'&');
    if (amp == std::u16string_view::npos) return std::u16string(text);
    std::u16string decoded;
    decoded.reserve(text.size());
    size_t copied = 0;
    while (amp != std::u16string_view::npos) {
        decoded.append(text.substr(copied, amp - copied));
        const bool numeric = amp + 1 < text.size() && text[amp + 1] == u'#';
        const size_t length = numeric ? DecodeNumeric(text, amp, decoded)
                                      : DecodeNamed(text, amp, context, decoded);
        if (length == 0) {
            decoded.push_back(u'&');
            copied = amp + 1;
        } else {
            copied = amp + length;
        }
        amp = text.find(u'&', copied);
    }
    decoded.append(text.substr(copied));
    return decoded;
}

}  // namespace tolvane
