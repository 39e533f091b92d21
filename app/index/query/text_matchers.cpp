#include "app/index/query/text_matchers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "app/core/search_settings.h"
#include "app/index/query/pinyin_table.h"
#include "platform/text_codec.h"

namespace tolvane {

namespace {

struct Switches {
    bool caseSensitive;
    bool question;
    bool star;
    bool initials;
    bool fullPinyin;
    bool completePinyin;
};

inline bool IsAsciiLetter(uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline uint32_t FoldAscii(uint32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// How each text form splits into characters and recognises a Chinese character. Length never
// reaches past the terminator; ChineseCode gives the code of a U+4E00..U+9FA5 character, else 0.
// A pattern letter is one unit in every form.
struct Utf16Form {
    using Unit = char16_t;
    static size_t Length(const Unit*) { return 1; }
    static uint16_t ChineseCode(const Unit* c, size_t) { return HasPinyinRecord(*c) ? *c : 0; }
};

struct Utf8Form {
    using Unit = unsigned char;
    // As names are shown: a complete valid sequence is one character, every other byte is one
    // of its own (so a malformed sequence never swallows the ASCII byte after it).
    static size_t Length(const Unit* c) {
        if (c[0] < 0x80) return 1;
        size_t available = 1;
        while (available < 4 && c[available] != 0) ++available;
        return Utf8CharLength({reinterpret_cast<const char*>(c), available});
    }
    static uint16_t ChineseCode(const Unit* c, size_t length) {
        // U+4E00..U+9FA5 are the sequences E4 B8 80 .. E9 BE A5; a sequence with a byte that is
        // no continuation byte is malformed and is no character at all.
        if (length != 3 || c[0] < 0xE4 || c[0] > 0xE9) return 0;
        if ((c[1] & 0xC0) != 0x80 || (c[2] & 0xC0) != 0x80) return 0;
        const uint32_t code = (c[0] & 0x0Fu) << 12 | (c[1] & 0x3Fu) << 6 | (c[2] & 0x3Fu);
        return HasPinyinRecord(code) ? static_cast<uint16_t>(code) : 0;
    }
};

struct GbkForm {
    using Unit = unsigned char;
    // As the decoder splits: bytes that are no lead byte (0x80, 0xFF) stand alone, and so does a
    // byte after a lead byte that cannot be a trail byte.
    static size_t Length(const Unit* c) {
        if (c[0] < 0x80 || c[1] == 0) return 1;
        return GbkCharLength({reinterpret_cast<const char*>(c), 2});
    }
    static uint16_t ChineseCode(const Unit* c, size_t length) {
        if (length != 2) return 0;
        const char16_t code = DecodeGbkPair(c[0], c[1]);
        return HasPinyinRecord(code) ? code : 0;
    }
};

// The ways in which a Chinese character can stand for the pattern letters at `letters` (the first
// an ASCII letter), as a mask with bit k set when it may consume k letters: one letter as the first
// letter of a reading (initials), a whole reading, or any spelled beginning of a reading when
// complete pinyin is off (full pinyin). Every reading counts, not just the first that fits. Some
// reading must begin with exactly the first letter (folded), or there is no way at all.
template <typename Unit>
uint32_t PinyinConsumptions(uint16_t code, const Unit* letters, const Switches& sw) {
    const uint8_t* record = GetPinyinRecord(code);
    const uint32_t first = FoldAscii(letters[0]);
    bool begins = false;
    uint32_t ways = 0;
    for (size_t slot = 0; slot < kPinyinSlots; ++slot) {
        const uint8_t* reading = record + slot * kPinyinSlotBytes;
        if (reading[0] == 0) break;
        begins = begins || reading[0] == first;
        if (!sw.fullPinyin) continue;
        // The letters spelled; a mismatch (the terminator included) ends them, so the text is
        // never read past its end.
        size_t spelled = 0;
        while (spelled < kPinyinSlotBytes && reading[spelled] != 0) {
            const uint32_t c = FoldAscii(letters[spelled]);
            const uint32_t r = reading[spelled];
            if (c != r && !((c == 'u' && r == 'v') || (c == 'v' && r == 'u'))) break;
            ++spelled;
        }
        if (spelled == 0) continue;
        if (spelled == kPinyinSlotBytes || reading[spelled] == 0) ways |= 1u << spelled;
        if (!sw.completePinyin) ways |= (2u << spelled) - 2;  // every spelled beginning: 1..spelled
    }
    if (!begins) return 0;
    if (sw.initials) ways |= 1u << 1;
    return ways;
}

// The ways in which the subject character at s (sLength units, not at the terminator) can match
// the pattern at p (not at the terminator), as a mask with bit k set when the match may consume k
// pattern units; 0 for no match. A Chinese character against an ASCII letter is a pinyin match
// (case is always ignored there); anything else is a literal comparison, after which a "?" takes
// any one character while its switch is on.
template <typename Form>
uint32_t CompareChar(const typename Form::Unit* s, size_t sLength, const typename Form::Unit* p,
                     const Switches& sw) {
    const uint32_t pc = p[0];
    if ((sw.initials || sw.fullPinyin) && IsAsciiLetter(pc)) {
        const uint16_t code = Form::ChineseCode(s, sLength);
        if (code != 0) return PinyinConsumptions(code, p, sw);
    }
    const size_t pLength = Form::Length(p);
    if (pLength == sLength) {
        if (sLength == 1) {
            uint32_t a = s[0];
            uint32_t b = pc;
            if (!sw.caseSensitive) {
                a = FoldAscii(a);
                b = FoldAscii(b);
            }
            if (a == b) return 1u << 1;
        } else if (std::memcmp(s, p, sLength * sizeof(*s)) == 0) {
            return 1u << pLength;
        }
    }
    if (sw.question && pc == '?') return 1u << 1;
    return 0;
}

// Scratch space for one match: on the stack for ordinary patterns, on the heap for long ones.
// Not copyable (it may point into itself).
template <typename T, size_t InlineCount>
class Scratch {
  public:
    explicit Scratch(size_t count) {
        if (count > InlineCount) heap_.resize(count);
        data_ = count > InlineCount ? heap_.data() : inline_.data();
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* data() { return data_; }

  private:
    std::array<T, InlineCount> inline_;
    std::vector<T> heap_;
    T* data_ = nullptr;
};

constexpr size_t kNoPosition = SIZE_MAX;

// Sets of pattern positions for the whole match: one word for patterns shorter than 64 units
// (nearly all of them), words of caller-provided storage for longer ones. Both offer the same
// operations, so the match is written once for both.
struct SmallPositionSet {
    uint64_t bits = 0;

    void Clear() { bits = 0; }
    void Add(size_t position) { bits |= uint64_t{1} << position; }
    bool Has(size_t position) const { return (bits >> position) & 1; }
    bool Empty() const { return bits == 0; }
    // Adds the positions of `from` that are stars.
    void AddStars(const SmallPositionSet& from, const SmallPositionSet& stars) {
        bits |= from.bits & stars.bits;
    }
    // Calls f(position) for every position that is not a star, in ascending order.
    template <typename F>
    void ForEachNonStar(const SmallPositionSet& stars, F&& f) const {
        for (uint64_t rest = bits & ~stars.bits; rest != 0; rest &= rest - 1)
            f(static_cast<size_t>(std::countr_zero(rest)));
    }
    // Adds every position that a star of the set reaches without a subject character.
    void CloseOverStars(const SmallPositionSet& stars) {
        for (uint64_t added; (added = ((bits & stars.bits) << 1) & ~bits) != 0;)
            bits |= added;
    }
    // The highest position of the set that is a star, or kNoPosition.
    size_t HighestStar(const SmallPositionSet& stars) const {
        const uint64_t live = bits & stars.bits;
        return live == 0 ? kNoPosition : 63 - static_cast<size_t>(std::countl_zero(live));
    }
    void DropBelow(size_t position) { bits &= ~((uint64_t{1} << position) - 1); }
    // True when the set holds exactly the position and the one after it.
    bool IsPair(size_t position) const { return bits == uint64_t{3} << position; }
};

struct WidePositionSet {
    uint64_t* bits;
    size_t words;

    void Clear() { std::fill_n(bits, words, 0); }
    void Add(size_t position) { bits[position / 64] |= uint64_t{1} << (position % 64); }
    bool Has(size_t position) const { return (bits[position / 64] >> (position % 64)) & 1; }
    bool Empty() const {
        return std::all_of(bits, bits + words, [](uint64_t w) { return w == 0; });
    }
    void AddStars(const WidePositionSet& from, const WidePositionSet& stars) {
        for (size_t w = 0; w < words; ++w)
            bits[w] |= from.bits[w] & stars.bits[w];
    }
    template <typename F>
    void ForEachNonStar(const WidePositionSet& stars, F&& f) const {
        for (size_t w = 0; w < words; ++w) {
            for (uint64_t rest = bits[w] & ~stars.bits[w]; rest != 0; rest &= rest - 1)
                f(w * 64 + static_cast<size_t>(std::countr_zero(rest)));
        }
    }
    void CloseOverStars(const WidePositionSet& stars) {
        // In ascending order, so that a run of stars is crossed in one pass.
        for (size_t w = 0; w < words; ++w) {
            for (uint64_t rest = stars.bits[w]; rest != 0; rest &= rest - 1) {
                const size_t star = w * 64 + static_cast<size_t>(std::countr_zero(rest));
                if (Has(star)) Add(star + 1);
            }
        }
    }
    size_t HighestStar(const WidePositionSet& stars) const {
        for (size_t w = words; w-- > 0;) {
            const uint64_t live = bits[w] & stars.bits[w];
            if (live != 0) return w * 64 + 63 - static_cast<size_t>(std::countl_zero(live));
        }
        return kNoPosition;
    }
    void DropBelow(size_t position) {
        std::fill_n(bits, position / 64, 0);
        bits[position / 64] &= ~((uint64_t{1} << (position % 64)) - 1);
    }
    bool IsPair(size_t position) const {
        size_t count = 0;
        for (size_t w = 0; w < words; ++w)
            count += static_cast<size_t>(std::popcount(bits[w]));
        return count == 2 && Has(position) && Has(position + 1);
    }
};

// The whole match from a pattern position onwards, over every way of matching at once: `live`
// holds the pattern positions (counted from p) that some choice of readings, splits and star
// extents reaches after the subject characters read so far, and moves one subject character at a
// time. Each (subject position, pattern position) pair is thus looked at once at most, so a match
// costs at most subject length x pattern length comparisons however many readings and splits
// there are, and fails as soon as no position is left. `stars` holds the wildcard stars of the
// pattern; a star keeps its position when a subject character is read and reaches the next
// position without one.
//
// Once a star is live, every live position before it can be dropped: no match step crosses a
// star, so any way on from an earlier position comes to this star later, where the live star,
// which takes any run of characters, is waiting. A segment's choice thus becomes final at the
// next star, as in a plain wildcard match, and the set stays small.
template <typename Form, typename Set>
int32_t MatchEveryWay(const typename Form::Unit* s, const typename Form::Unit* p,
                      size_t patternLength, const Set& stars, Set live, Set next,
                      const Switches& sw) {
    // The end is reached through a star only when the pattern ends in one, which takes the rest
    // of the subject, empty or not.
    const bool endsInStar = patternLength > 0 && stars.Has(patternLength - 1);
    size_t star = kNoPosition;  // the highest live star
    auto settle = [&stars, &star](Set& set) {
        set.CloseOverStars(stars);
        star = set.HighestStar(stars);
        if (star != kNoPosition) set.DropBelow(star);
    };
    live.Clear();
    live.Add(0);
    settle(live);
    while (*s != 0) {
        if (endsInStar && live.Has(patternLength)) return 1;
        size_t sLength = Form::Length(s);
        if (star != kNoPosition && live.IsPair(star)) {
            // Only a star and the character after it (not the end, or the star would have
            // ended the match): nothing changes until that character matches.
            while (CompareChar<Form>(s, sLength, p + star + 1, sw) == 0) {
                s += sLength;
                if (*s == 0) return 0;
                sLength = Form::Length(s);
            }
        }
        next.Clear();
        next.AddStars(live, stars);
        live.ForEachNonStar(stars, [&](size_t at) {
            if (at == patternLength) return;  // the pattern has ended, the subject goes on
            for (uint32_t ways = CompareChar<Form>(s, sLength, p + at, sw); ways != 0;
                 ways &= ways - 1)
                next.Add(at + static_cast<size_t>(std::countr_zero(ways)));
        });
        settle(next);
        if (next.Empty()) return 0;
        std::swap(live, next);
        s += sLength;
    }
    return live.Has(patternLength) ? 1 : 0;
}

template <typename Form>
int32_t WholeMatch(const typename Form::Unit* s, const typename Form::Unit* p, const Switches& sw) {
    // Up to the first star or the first character with a choice, there is one way only: follow
    // it without setting anything up (a name that fails on its first character costs one
    // comparison).
    for (;;) {
        if (*p == '*' && sw.star) break;
        if (*p == 0) return *s == 0 ? 1 : 0;
        if (*s == 0) return 0;
        const size_t sLength = Form::Length(s);
        const uint32_t ways = CompareChar<Form>(s, sLength, p, sw);
        if (ways == 0) return 0;
        if ((ways & (ways - 1)) != 0) break;
        s += sLength;
        p += std::countr_zero(ways);
    }
    size_t patternLength = 0;
    while (p[patternLength] != 0)
        patternLength += Form::Length(p + patternLength);
    // Only a "*" that starts a character is a star.
    auto collectStars = [p, patternLength, &sw](auto& stars) {
        stars.Clear();
        for (size_t i = 0; sw.star && i < patternLength; i += Form::Length(p + i)) {
            if (p[i] == '*') stars.Add(i);
        }
    };
    if (patternLength < 64) {
        SmallPositionSet stars;
        collectStars(stars);
        return MatchEveryWay<Form>(s, p, patternLength, stars, SmallPositionSet{},
                                   SmallPositionSet{}, sw);
    }
    const size_t words = patternLength / 64 + 1;
    Scratch<uint64_t, 3 * 4> scratch(3 * words);
    WidePositionSet stars{scratch.data(), words};
    collectStars(stars);
    return MatchEveryWay<Form>(s, p, patternLength, stars,
                               WidePositionSet{scratch.data() + words, words},
                               WidePositionSet{scratch.data() + 2 * words, words}, sw);
}

// Where the keyword matches the text, the keyword's characters compared with the text's by the
// rule of the whole match ("*" is no wildcard in keywords, and sw says whether "?" is). Finds the
// leftmost start from which the whole keyword matches (only the text's beginning when anchored)
// and, for that start, the nearest end; false when there is none. Like the whole match it follows
// every way of matching at once, keeping for each keyword position the earliest start that
// reaches it, so a search costs at most text length x keyword length comparisons.
bool FindKeyword(const char16_t* text, const char16_t* keyword, const Switches& sw, bool anchored,
                 size_t& begin, size_t& end) {
    constexpr size_t kNone = SIZE_MAX;
    const size_t keywordLength = std::char_traits<char16_t>::length(keyword);
    if (keywordLength == 0) {
        begin = end = 0;
        return true;  // nothing to match: it ends where it starts
    }
    Scratch<size_t, 2 * 64> scratch(2 * (keywordLength + 1));
    size_t* live = scratch.data();  // live[q]: the earliest start that reaches keyword position q
    size_t* next = live + keywordLength + 1;
    std::fill_n(live, keywordLength + 1, kNone);
    size_t bestStart = kNone;
    for (size_t at = 0; text[at] != 0; ++at) {
        // A new start only while it could still be the leftmost one.
        if (bestStart == kNone && (!anchored || at == 0)) live[0] = at;
        std::fill_n(next, keywordLength + 1, kNone);
        for (size_t q = 0; q < keywordLength; ++q) {
            if (live[q] == kNone) continue;
            uint32_t ways = CompareChar<Utf16Form>(text + at, 1, keyword + q, sw);
            while (ways != 0) {
                size_t& target = next[q + static_cast<size_t>(std::countr_zero(ways))];
                target = std::min(target, live[q]);
                ways &= ways - 1;
            }
        }
        std::swap(live, next);
        if (live[keywordLength] < bestStart) {
            bestStart = live[keywordLength];
            end = at + 1;
        }
        live[keywordLength] = kNone;
        if (anchored && bestStart != kNone) break;
        // Once a match is found, only an earlier start could still improve on it.
        bool alive = false;
        for (size_t q = 0; q < keywordLength; ++q) {
            if (live[q] >= bestStart) {
                live[q] = kNone;
            } else {
                alive = true;
            }
        }
        if (!alive && (anchored || bestStart != kNone)) break;
    }
    if (bestStart == kNone) return false;
    begin = bestStart;
    return true;
}

Switches MakeSwitches(int32_t caseSensitive, int32_t questionMark, int32_t star, int32_t initials,
                      int32_t fullPinyin, int32_t completePinyin) {
    return {caseSensitive != 0, questionMark != 0, star != 0,
            initials != 0,      fullPinyin != 0,   completePinyin != 0};
}

template <typename Unit>
int32_t FindFolded(const Unit* subject, const Unit* needle, bool caseSensitive) {
    if (needle[0] == 0) return 0;
    for (; *subject != 0; ++subject) {
        size_t i = 0;
        while (needle[i] != 0 && subject[i] != 0 &&
               (caseSensitive ? subject[i] == needle[i]
                              : FoldAscii(subject[i]) == FoldAscii(needle[i]))) {
            ++i;
        }
        if (needle[i] == 0) return 1;
        if (subject[i] == 0) return 0;  // no later start has room for the needle
    }
    return 0;
}

}  // namespace

int32_t MatchWildcardPinyin(const char16_t* subject, const char16_t* pattern, int32_t caseSensitive,
                            int32_t questionMark, int32_t star, int32_t initials,
                            int32_t fullPinyin, int32_t completePinyin) {
    return WholeMatch<Utf16Form>(
        subject, pattern,
        MakeSwitches(caseSensitive, questionMark, star, initials, fullPinyin, completePinyin));
}

int32_t MatchWildcardPinyinUtf8(const char* subject, const char* pattern, int32_t caseSensitive,
                                int32_t questionMark, int32_t star, int32_t initials,
                                int32_t fullPinyin, int32_t completePinyin) {
    return WholeMatch<Utf8Form>(
        reinterpret_cast<const unsigned char*>(subject),
        reinterpret_cast<const unsigned char*>(pattern),
        MakeSwitches(caseSensitive, questionMark, star, initials, fullPinyin, completePinyin));
}

int32_t MatchWildcardPinyinGbk(const char* subject, const char* pattern, int32_t caseSensitive,
                               int32_t questionMark, int32_t star, int32_t initials,
                               int32_t fullPinyin, int32_t completePinyin) {
    return WholeMatch<GbkForm>(
        reinterpret_cast<const unsigned char*>(subject),
        reinterpret_cast<const unsigned char*>(pattern),
        MakeSwitches(caseSensitive, questionMark, star, initials, fullPinyin, completePinyin));
}

int32_t FindBytes(const char* subject, const char* needle, int32_t caseSensitive) {
    if (needle[0] == 0) return 0;
    bool needsFolding = false;
    if (caseSensitive == 0) {
        for (const char* n = needle; *n != 0 && !needsFolding; ++n) {
            needsFolding = IsAsciiLetter(static_cast<unsigned char>(*n));
        }
    }
    // Without letters to fold, byte equality is the whole test and the library search is fastest.
    if (!needsFolding) return std::strstr(subject, needle) != nullptr ? 1 : 0;
    return FindFolded(reinterpret_cast<const unsigned char*>(subject),
                      reinterpret_cast<const unsigned char*>(needle), false);
}

int32_t FindGbk(const char* subject, const char* needle, int32_t caseSensitive) {
    const auto* s = reinterpret_cast<const unsigned char*>(subject);
    const auto* n = reinterpret_cast<const unsigned char*>(needle);
    if (*n == 0) return 0;
    const Switches sw = MakeSwitches(caseSensitive, 0, 0, 0, 0, 0);
    for (; *s != 0; s += GbkForm::Length(s)) {
        const unsigned char* a = s;
        const unsigned char* b = n;
        // Without pinyin or "?", a character matches only one of the same length and bytes.
        for (size_t length; *a != 0 && *b != 0; a += length, b += length) {
            length = GbkForm::Length(a);
            if (CompareChar<GbkForm>(a, length, b, sw) == 0) break;
        }
        if (*b == 0) return 1;
        if (*a == 0) return 0;  // no later start has room for the needle
    }
    return 0;
}

int32_t FindUnits(const char16_t* subject, const char16_t* needle, int32_t caseSensitive) {
    return FindFolded(subject, needle, caseSensitive != 0);
}

int32_t MatchKeywordPrefix(const char16_t* text, const char16_t* keyword, int32_t caseSensitive,
                           int32_t initials, int32_t fullPinyin, int32_t completePinyin,
                           const char16_t** textEnd, const char16_t** keywordEnd) {
    const Switches sw = MakeSwitches(caseSensitive, 1, 0, initials, fullPinyin, completePinyin);
    size_t begin = 0;
    size_t end = 0;
    if (!FindKeyword(text, keyword, sw, true, begin, end)) return 0;
    if (textEnd != nullptr) *textEnd = text + end;
    if (keywordEnd != nullptr) *keywordEnd = keyword + std::char_traits<char16_t>::length(keyword);
    return 1;
}

int32_t FindHighlightSpan(std::u16string& span, const char16_t* text, const char16_t* keyword) {
    span.clear();
    const SearchSettingsValues& settings = SearchSettings;
    if (*keyword == 0) return 0;
    const Switches sw = MakeSwitches(settings.CaseSensitive, 1, 0, settings.MatchInitials,
                                     settings.MatchFullPinyin, settings.CompletePinyin);
    size_t begin = 0;
    size_t end = 0;
    if (!FindKeyword(text, keyword, sw, false, begin, end)) return 0;
    span.assign(text + begin, text + end);
    return 1;
}

}  // namespace tolvane
