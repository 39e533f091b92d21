#include "plugins/contentscan/line_filter.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "platform/text_codec.h"

namespace tolvane::contentscan {
namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool HasAsciiLetter(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), IsAsciiLetter);
}

uint8_t FoldByte(uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b | 0x20) : b; }

// The characters whose GBK form is theirs alone: ASCII and the common Chinese characters.
bool GbkExact(char16_t c) { return c < 0x80 || (c >= 0x4E00 && c <= 0x9FA5); }

// The text in the file's encoding; "" when the encoding cannot carry it exactly, so that a
// decoded line could hold the text without its bytes holding these.
std::string EncodeExactly(std::u16string_view text, EncodingCode encoding) {
    if (text.find(u'\uFFFD') != std::u16string_view::npos) return {};
    std::string bytes;
    switch (encoding) {
        case kEncodingUtf8:
            bytes = Utf16ToUtf8(text);
            return Utf8ToUtf16(bytes) == text ? bytes : std::string();
        case kEncodingGbk:
            if (!std::all_of(text.begin(), text.end(), GbkExact)) return {};
            bytes = Utf16ToGbk(text);
            return GbkToUtf16(bytes) == text ? bytes : std::string();
        case kEncodingUtf16Le:
            for (const char16_t u : text) {
                bytes += static_cast<char>(u & 0xFF);
                bytes += static_cast<char>(u >> 8);
            }
            return bytes;
        default:
            return {};
    }
}

// The needle's first and last bytes as compared: a letter folded to lower case, with the mask
// that folds the data byte the same way (a false candidate from folding a non-letter is
// refused by the full comparison).
struct EdgeByte {
    __m128i value;
    __m128i orMask;
};

EdgeByte EdgeOf(uint8_t b, bool fold) {
    const bool letter = fold && ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
    return {_mm_set1_epi8(static_cast<char>(letter ? (b | 0x20) : b)),
            _mm_set1_epi8(static_cast<char>(letter ? 0x20 : 0))};
}

bool EqualAt(const uint8_t* at, const std::string& needle, bool fold) {
    const auto* n = reinterpret_cast<const uint8_t*>(needle.data());
    if (!fold) return std::memcmp(at, n, needle.size()) == 0;
    for (size_t i = 0; i < needle.size(); ++i) {
        if (FoldByte(at[i]) != FoldByte(n[i])) return false;
    }
    return true;
}

// The first offset below `limit` at which the needle lies wholly inside bytes[0, size), at an
// offset whose file position (base + offset) is even when `even`; -1 when none. Sixteen
// places are tested at a time by the needle's bytes at `p` and `q`, then in full.
int64_t FindNeedle(const uint8_t* bytes, int64_t size, int64_t base, const std::string& needle,
                   bool fold, bool even, int64_t limit, size_t p, size_t q) {
    const auto n = static_cast<int64_t>(needle.size());
    const int64_t lastStart = std::min(size - n, limit - 1);
    if (n == 0 || lastStart < 0) return -1;
    const EdgeByte first = EdgeOf(static_cast<uint8_t>(needle[p]), fold);
    const EdgeByte last = EdgeOf(static_cast<uint8_t>(needle[q]), fold);
    const auto accept = [&](int64_t at) {
        return (!even || ((base + at) & 1) == 0) && EqualAt(bytes + at, needle, fold);
    };
    int64_t at = 0;
    for (; at + 16 <= lastStart + 1; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + q));
        const __m128i hits = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_or_si128(a, first.orMask), first.value),
            _mm_cmpeq_epi8(_mm_or_si128(b, last.orMask), last.value));
        auto mask = static_cast<uint32_t>(_mm_movemask_epi8(hits));
        while (mask != 0) {
            const int64_t candidate = at + __builtin_ctz(mask);
            if (accept(candidate)) return candidate;
            mask &= mask - 1;
        }
    }
    for (; at <= lastStart; ++at) {
        if (accept(at)) return at;
    }
    return -1;
}

// The first offset below `limit` of a byte of 0x80 or above; -1 when none.
int64_t FindHighByte(const uint8_t* bytes, int64_t limit) {
    int64_t at = 0;
    for (; at + 16 <= limit; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        if (const int mask = _mm_movemask_epi8(a); mask != 0) return at + __builtin_ctz(mask);
    }
    for (; at < limit; ++at) {
        if (bytes[at] >= 0x80) return at;
    }
    return -1;
}

}  // namespace

std::optional<std::u16string> RequiredGroupText(std::u16string_view groupText,
                                                const std::function<bool(char16_t)>& splits) {
    std::optional<std::u16string> best;
    const auto better = [&best](std::u16string_view piece) {
        if (!best) return true;
        const bool letters = HasAsciiLetter(piece), bestLetters = HasAsciiLetter(*best);
        if (letters != bestLetters) return !letters;
        return piece.size() > best->size();
    };
    size_t start = 0;
    for (size_t i = 0; i <= groupText.size(); ++i) {
        const bool end = i == groupText.size();
        if (!end && groupText[i] != u'*' && groupText[i] != u'?' && !splits(groupText[i])) {
            continue;
        }
        const std::u16string_view piece = groupText.substr(start, i - start);
        if (!piece.empty() && better(piece)) best = std::u16string(piece);
        start = i + 1;
    }
    return best;
}

std::optional<std::vector<std::u16string>> RequiredQueryTexts(
    int32_t groups, const std::function<std::u16string(int32_t)>& groupText,
    const std::function<std::optional<std::u16string>(std::u16string_view)>& compileOne) {
    std::map<char16_t, bool> parts;
    const auto partsTerms = [&](char16_t c) {
        if (const auto it = parts.find(c); it != parts.end()) return it->second;
        const std::u16string probe{u'x', c, u'y'};
        const std::optional<std::u16string> compiled = compileOne(probe);
        const bool result = !compiled || *compiled != u"*" + probe + u"*";
        parts.emplace(c, result);
        return result;
    };
    std::vector<std::u16string> texts;
    for (int32_t g = 0; g < groups; ++g) {
        std::optional<std::u16string> text = RequiredGroupText(groupText(g), partsTerms);
        if (!text) return std::nullopt;
        texts.push_back(std::move(*text));
    }
    if (texts.empty()) return std::nullopt;
    return texts;
}

LineFilter::LineFilter(const std::vector<std::u16string>& required, EncodingCode encoding,
                       std::u16string_view separator, std::string_view sample) {
    if (required.empty()) return;
    // How often each byte (folded) occurs in the sample.
    std::array<uint32_t, 256> seen{};
    for (const char c : sample) ++seen[FoldByte(static_cast<uint8_t>(c))];
    wideUnits_ = encoding == kEncodingUtf16Le;
    for (const std::u16string& text : required) {
        // A text across a line's end never lies inside one line.
        if (text.empty() || text.find_first_of(separator) != std::u16string::npos) return;
        Needle needle;
        needle.fold = HasAsciiLetter(text);
        // In UTF-16 every character has a zero or a high byte: no cheap test for the lines
        // where a Chinese character may stand for a letter.
        if (needle.fold && wideUnits_) return;
        needle.bytes = EncodeExactly(text, encoding);
        if (needle.bytes.empty()) return;
        highBytesQualify_ = highBytesQualify_ || needle.fold;
        // The rarest byte, then the rarest other position: most places fail on one of them.
        const auto rarity = [&](size_t i) {
            return seen[FoldByte(static_cast<uint8_t>(needle.bytes[i]))];
        };
        const size_t n = needle.bytes.size();
        size_t a = 0;
        for (size_t i = 1; i < n; ++i) {
            if (rarity(i) < rarity(a)) a = i;
        }
        size_t b = a == n - 1 ? 0 : n - 1;
        for (size_t i = 0; i < n; ++i) {
            if (i != a && rarity(i) < rarity(b)) b = i;
        }
        needle.first = n > 1 ? std::min(a, b) : 0;
        needle.second = n > 1 ? std::max(a, b) : 0;
        needles_.push_back(std::move(needle));
    }
    usable_ = true;
}

int64_t LineFilter::Find(const char* bytes, int64_t size, int64_t base) const {
    if (!usable_ || size <= 0) return -1;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes);
    int64_t found = -1;
    const auto limit = [&] { return found < 0 ? size : found; };
    if (highBytesQualify_) found = FindHighByte(data, size);
    for (const Needle& needle : needles_) {
        const int64_t at = FindNeedle(data, size, base, needle.bytes, needle.fold, wideUnits_,
                                      limit(), needle.first, needle.second);
        if (at >= 0) found = at;
    }
    return found;
}

}  // namespace tolvane::contentscan
