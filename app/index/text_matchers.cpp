#include "app/index/text_matchers.h"

#include <cstring>

#include "app/core/search_settings.h"
#include "app/index/pinyin_table.h"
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
struct Utf16Form {
    using Unit = char16_t;
    static size_t Length(const Unit*) { return 1; }
    static uint16_t ChineseCode(const Unit* c, size_t) { return HasPinyinRecord(*c) ? *c : 0; }
    static int32_t Reading(uint16_t code, const Unit* letters, int32_t complete) {
        return MatchPinyinReading(code, letters, complete);
    }
};

struct Utf8Form {
    using Unit = unsigned char;
    static size_t Length(const Unit* c) {
        const Unit b = c[0];
        const size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
        for (size_t i = 1; i < n; ++i) {
            if (c[i] == 0) return i;
        }
        return n;
    }
    static uint16_t ChineseCode(const Unit* c, size_t length) {
        // U+4E00..U+9FA5 are the sequences E4 B8 80 .. E9 BE A5; a sequence with a byte that is
        // no continuation byte is malformed and is no character at all.
        if (length != 3 || c[0] < 0xE4 || c[0] > 0xE9) return 0;
        if ((c[1] & 0xC0) != 0x80 || (c[2] & 0xC0) != 0x80) return 0;
        const uint32_t code = (c[0] & 0x0Fu) << 12 | (c[1] & 0x3Fu) << 6 | (c[2] & 0x3Fu);
        return HasPinyinRecord(code) ? static_cast<uint16_t>(code) : 0;
    }
    static int32_t Reading(uint16_t code, const Unit* letters, int32_t complete) {
        return MatchPinyinReading(code, reinterpret_cast<const char*>(letters), complete);
    }
};

struct GbkForm {
    using Unit = unsigned char;
    static size_t Length(const Unit* c) { return (c[0] < 0x80 || c[1] == 0) ? 1 : 2; }
    static uint16_t ChineseCode(const Unit* c, size_t length) {
        if (length != 2) return 0;
        const char16_t code = DecodeGbkPair(c[0], c[1]);
        return HasPinyinRecord(code) ? code : 0;
    }
    static int32_t Reading(uint16_t code, const Unit* letters, int32_t complete) {
        return MatchPinyinReading(code, reinterpret_cast<const char*>(letters), complete);
    }
};

// Compares the subject character at s (sLength units, not at the terminator) with the pattern at
// p (not at the terminator). Returns the number of pattern units consumed, 0 for no match.
template <typename Form>
size_t CompareChar(const typename Form::Unit* s, size_t sLength, const typename Form::Unit* p,
                   const Switches& sw) {
    const uint32_t pc = p[0];
    if ((sw.initials || sw.fullPinyin) && IsAsciiLetter(pc)) {
        const uint16_t code = Form::ChineseCode(s, sLength);
        if (code != 0) {
            // Pinyin always ignores case: the letter must begin one of the readings.
            if (!AnyPinyinReadingBeginsWith(code, static_cast<char>(pc | 0x20))) return 0;
            if (sw.fullPinyin) {
                const int32_t k = Form::Reading(code, p, sw.completePinyin ? 1 : 0);
                if (k > 0) return static_cast<size_t>(k);
            }
            return sw.initials ? 1 : 0;
        }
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
            if (a == b) return 1;
        } else if (std::memcmp(s, p, sLength * sizeof(*s)) == 0) {
            return pLength;
        }
    }
    if (sw.question && pc == '?') return 1;
    return 0;
}

// The segment after a run of stars: tried at successive subject positions from s; the first start
// at which it matches up to the next star (or, for the last segment, to the end of both texts) is
// final. Backtracking is thus limited to the one active star.
template <typename Form>
int32_t MatchFromStar(const typename Form::Unit* s, const typename Form::Unit* p,
                      const Switches& sw) {
    using Unit = typename Form::Unit;
    for (;;) {
        while (*p == '*')
            ++p;
        if (*p == 0) return 1;  // a trailing star takes the rest of the subject
        const Unit* nextStar = nullptr;
        for (const Unit* t = s; nextStar == nullptr;) {
            if (*t == 0) return 0;
            const size_t tLength = Form::Length(t);
            const size_t first = CompareChar<Form>(t, tLength, p, sw);
            if (first != 0) {
                const Unit* ss = t + tLength;
                const Unit* pp = p + first;
                for (;;) {
                    if (*pp == '*' && sw.star) {
                        nextStar = pp;
                        s = ss;
                        break;
                    }
                    if (*ss == 0) return *pp == 0 ? 1 : 0;
                    if (*pp == 0) break;  // the pattern ended while the subject goes on
                    const size_t ssLength = Form::Length(ss);
                    const size_t used = CompareChar<Form>(ss, ssLength, pp, sw);
                    if (used == 0) break;
                    ss += ssLength;
                    pp += used;
                }
            }
            t += tLength;
        }
        p = nextStar;
    }
}

template <typename Form>
int32_t WholeMatch(const typename Form::Unit* s, const typename Form::Unit* p, const Switches& sw) {
    for (;;) {
        if (*p == '*' && sw.star) return MatchFromStar<Form>(s, p, sw);
        if (*p == 0) return *s == 0 ? 1 : 0;
        if (*s == 0) return 0;
        const size_t sLength = Form::Length(s);
        const size_t used = CompareChar<Form>(s, sLength, p, sw);
        if (used == 0) return 0;
        s += sLength;
        p += used;
    }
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

int32_t FindUnits(const char16_t* subject, const char16_t* needle, int32_t caseSensitive) {
    return FindFolded(subject, needle, caseSensitive != 0);
}

int32_t MatchKeywordPrefix(const char16_t* text, const char16_t* keyword, int32_t caseSensitive,
                           int32_t initials, int32_t fullPinyin, int32_t completePinyin,
                           const char16_t** textEnd, const char16_t** keywordEnd) {
    const Switches sw = MakeSwitches(caseSensitive, 1, 0, initials, fullPinyin, completePinyin);
    while (*keyword != 0) {
        if (*text == 0) return 0;
        const size_t used = CompareChar<Utf16Form>(text, 1, keyword, sw);
        if (used == 0) return 0;
        ++text;
        keyword += used;
    }
    if (textEnd != nullptr) *textEnd = text;
    if (keywordEnd != nullptr) *keywordEnd = keyword;
    return 1;
}

int32_t FindHighlightSpan(std::u16string& span, const char16_t* text, const char16_t* keyword) {
    span.clear();
    const SearchSettingsValues& settings = SearchSettings;
    if (*keyword == 0) return 0;
    for (const char16_t* start = text; *start != 0; ++start) {
        const char16_t* end = nullptr;
        if (MatchKeywordPrefix(start, keyword, settings.CaseSensitive, settings.MatchInitials,
                               settings.MatchFullPinyin, settings.CompletePinyin, &end,
                               nullptr) == 1 &&
            end > start) {
            span.assign(start, end);
            return 1;
        }
    }
    return 0;
}

}  // namespace tolvane
