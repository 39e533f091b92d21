/*
 * Implements the shared UTF-16 helpers: a CRC-32 over the units' little-endian bytes and the shard
 * taken from it, set tests, escape resolution, caller-driven splitting, trimming, ASCII-case
 * comparison, number classification and truncation. Each function works only on its arguments; the
 * only state kept between calls is the position and finished flag of a SplitSource, which
 * NextSplitPart advances and rewinds.
 */
#include "util/text_helpers.h"

#include <zlib.h>

#include <algorithm>
#include <bit>

#include "util/number_text.h"

namespace tolvane {
std::u16string TextOrEmpty(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

uint32_t TextCrc32(std::u16string_view text) {
    if (text.empty()) return 0;
    if constexpr (std::endian::native == std::endian::little) {
        // The units in memory already are the UTF-16LE bytes: no copy.
        return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(text.data()),
                                             text.size() * sizeof(char16_t)));
    } else {
        // Feeding the units two bytes at a time, low byte first, chains to the same CRC as one
        // call over all the bytes, so both byte orders give one hash for one text.
        uLong crc = 0;
        for (char16_t c : text) {
            const Bytef le[2] = {static_cast<Bytef>(c & 0xFF), static_cast<Bytef>(c >> 8)};
            crc = crc32_z(crc, le, 2);
        }
        return static_cast<uint32_t>(crc);
    }
}

int32_t ShardIndexOfText(std::u16string_view text) {
    // The remainder is below 2000, so the cast cannot overflow; for "abc", 0xAD957AB0 is
    // 2912254640, which gives shard 640.
    return static_cast<int32_t>(TextCrc32(text) % kShardCount);
}

bool TextContainsAnyOf(std::u16string_view text, std::u16string_view set) {
    if (set.empty()) return false;
    return text.find_first_of(set) != std::u16string_view::npos;
}

std::u16string UnescapeText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // A backslash is written out at once and this flag is set, so the unit after it either
    // rewrites it or follows it. A resolved pair clears the flag, so in three backslashes followed
    // by n, the first two give one backslash and the third with n gives a line feed.
    bool afterBackslash = false;
    for (char16_t c : text) {
        if (!afterBackslash) {
            out.push_back(c);
            afterBackslash = c == u'\\';
            continue;
        }
        afterBackslash = false;
        switch (c) {
            case u'\\':
                break;  // the backslash already written stands for the pair
            case u'r':
                out.back() = u'\r';
                break;
            case u'n':
                out.back() = u'\n';
                break;
            case u't':
                out.back() = u'\t';
                break;
            case u'"':
                out.back() = u'"';
                break;
            default:
                out.push_back(c);  // not an escape: both units stay
                break;
        }
    }
    return out;
}

std::u16string ConcatTexts(std::u16string_view first, std::optional<std::u16string_view> a,
                           std::optional<std::u16string_view> b,
                           std::optional<std::u16string_view> c,
                           std::optional<std::u16string_view> d,
                           std::optional<std::u16string_view> e,
                           std::optional<std::u16string_view> f) {
    std::u16string out(first);
    // Appending stops at the first absent part, so ConcatTexts("a", "b", nullopt, "c") gives "ab";
    // an empty but present part adds nothing and does not stop it.
    for (const auto* part : {&a, &b, &c, &d, &e, &f}) {
        if (!part->has_value()) break;
        out.append(**part);
    }
    return out;
}

bool AssignOptionalText(std::u16string* out, std::u16string_view value) {
    if (out == nullptr) return false;
    out->assign(value);
    return true;
}

bool NextSplitPart(std::u16string& part, SplitSource& source, std::u16string_view delimiter) {
    part.clear();
    if (source.text.empty() || delimiter.empty()) return false;
    // The flag is checked before searching because the position alone cannot tell a trailing empty
    // part from the end: after "a," the position equals the size, and one more empty part is still
    // due.
    if (source.finished) {
        source.position = 0;
        source.finished = false;
        return false;
    }
    const size_t start = std::min(source.position, source.text.size());
    const size_t found = source.text.find(delimiter, start);
    if (found == std::u16string_view::npos) {
        part.assign(source.text.substr(start));
        source.finished = true;
    } else {
        part.assign(source.text.substr(start, found - start));
        source.position = found + delimiter.size();
    }
    return true;
}

bool MatchWordAtIgnoreCase(std::u16string_view text, int32_t position, std::u16string_view word) {
    // A position equal to the length is allowed; it leaves an empty rest, which only an empty word
    // matches.
    if (text.empty() || position < 0 || static_cast<size_t>(position) > text.size()) return false;
    const std::u16string_view rest = text.substr(static_cast<size_t>(position));
    if (rest.size() < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
        if (FoldAsciiCase(rest[k]) != FoldAsciiCase(word[k])) return false;
    }
    return true;
}

void TrimText(std::u16string& text) {
    size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    size_t begin = 0;
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    // The end is cut first, so the later erase at the front does not shift the index it uses.
    text.erase(end);
    text.erase(0, begin);
}

std::u16string_view TrimTrailingControlUnits(std::u16string_view text) {
    // The test is on the unit's value, so every C0 control and the space are removed, while U+007F
    // and wider blanks stay.
    while (!text.empty() && text.back() <= 0x20)
        text.remove_suffix(1);
    return text;
}

std::u16string_view TrimLeadingControlUnits(std::u16string_view text) {
    while (!text.empty() && text.front() <= 0x20)
        text.remove_prefix(1);
    return text;
}

std::u16string_view TrimControlUnits(std::u16string_view text) {
    return TrimLeadingControlUnits(TrimTrailingControlUnits(text));
}

NumberTextKind ClassifyNumberText(std::u16string_view text) {
    if (!IsPlainDecimal(text)) return NumberTextKind::NotANumber;
    if (text.find(u'.') != std::u16string_view::npos) return NumberTextKind::Double;
    // The empty text has already returned NotANumber above. A leading minus adds one unit to the
    // limit, so "-123456789" (10 units) is still Int32, while "1234567890" is Int64.
    const bool negative = text[0] == u'-';
    return text.size() < 10u + (negative ? 1u : 0u) ? NumberTextKind::Int32 : NumberTextKind::Int64;
}

std::u16string TruncateText(std::u16string_view text, std::u16string_view suffix, size_t limit) {
    // Units from the first NUL on are dropped before any length is counted; without a NUL, find
    // gives npos and the whole text stays.
    text = text.substr(0, text.find(u'\0'));
    if (text.size() <= limit) return std::u16string(text);
    if (suffix.size() >= limit) return std::u16string(suffix);
    // With limit 1024 and suffix "...", a text of 1025 units gives its first 1021 units plus the
    // suffix.
    std::u16string out(text.substr(0, limit - suffix.size()));
    out += suffix;
    return out;
}

bool TextEquals(std::u16string_view a, std::u16string_view b, bool exact) {
    if (a.size() != b.size()) return false;
    if (exact) return a == b;
    for (size_t k = 0; k < a.size(); ++k) {
        if (FoldAsciiCase(a[k]) != FoldAsciiCase(b[k])) return false;
    }
    return true;
}

void SetTextAt(std::vector<std::u16string>& list, size_t index, std::u16string_view text) {
    if (index < list.size()) list[index].assign(text);
}

}  // namespace tolvane
