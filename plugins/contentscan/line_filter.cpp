#include "plugins/contentscan/line_filter.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "platform/text_codec.h"
#include "resources/pinyin_data.h"
#include "util/letter_mask.h"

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

bool EqualAt(const uint8_t* at, const std::string& needle, bool fold) {
    const auto* n = reinterpret_cast<const uint8_t*>(needle.data());
    if (!fold) return std::memcmp(at, n, needle.size()) == 0;
    for (size_t i = 0; i < needle.size(); ++i) {
        if (FoldByte(at[i]) != FoldByte(n[i])) return false;
    }
    return true;
}

// The wider vectors where the processor has them; the 16-byte ones of every x86-64 otherwise.
const bool kWideVectors = __builtin_cpu_supports("avx2");

// One search of a needle in bytes[0, size): its two tested bytes at `p` and `q`, compared
// folded to lower case when `fold` (a false candidate from folding a non-letter is refused by
// the full comparison), accepted at file offsets (base + offset) that are even when `even`.
struct NeedleSearch {
    const uint8_t* bytes;
    int64_t base;
    const std::string& needle;
    bool fold;
    bool even;
    size_t p;
    size_t q;

    uint8_t Edge(size_t i) const {
        const auto b = static_cast<uint8_t>(needle[i]);
        return IsLetterByte(b) ? static_cast<uint8_t>(b | 0x20) : b;
    }
    uint8_t EdgeMask(size_t i) const { return IsLetterByte(static_cast<uint8_t>(needle[i])) ? 0x20 : 0; }
    bool IsLetterByte(uint8_t b) const { return fold && (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }
    bool Accept(int64_t at) const {
        return (!even || ((base + at) & 1) == 0) && EqualAt(bytes + at, needle, fold);
    }
    // The first accepted place among the candidates of a block at `at`; -1 when none.
    int64_t AcceptIn(int64_t at, uint32_t candidates) const {
        while (candidates != 0) {
            const int64_t candidate = at + __builtin_ctz(candidates);
            if (Accept(candidate)) return candidate;
            candidates &= candidates - 1;
        }
        return -1;
    }

    // Tests the places from `at` on in blocks while a whole block fits before lastStart + 1;
    // `at` ends where the blocks stopped. The first accepted place, or -1.
    int64_t Blocks16(int64_t& at, int64_t lastStart) const {
        const __m128i first = _mm_set1_epi8(static_cast<char>(Edge(p)));
        const __m128i firstFold = _mm_set1_epi8(static_cast<char>(EdgeMask(p)));
        const __m128i last = _mm_set1_epi8(static_cast<char>(Edge(q)));
        const __m128i lastFold = _mm_set1_epi8(static_cast<char>(EdgeMask(q)));
        for (; at + 16 <= lastStart + 1; at += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + q));
            const __m128i hits =
                _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstFold), first),
                              _mm_cmpeq_epi8(_mm_or_si128(b, lastFold), last));
            const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(hits));
            if (mask != 0) {
                if (const int64_t found = AcceptIn(at, mask); found >= 0) return found;
            }
        }
        return -1;
    }
    __attribute__((target("avx2"))) int64_t Blocks32(int64_t& at, int64_t lastStart) const {
        const __m256i first = _mm256_set1_epi8(static_cast<char>(Edge(p)));
        const __m256i firstFold = _mm256_set1_epi8(static_cast<char>(EdgeMask(p)));
        const __m256i last = _mm256_set1_epi8(static_cast<char>(Edge(q)));
        const __m256i lastFold = _mm256_set1_epi8(static_cast<char>(EdgeMask(q)));
        for (; at + 32 <= lastStart + 1; at += 32) {
            const __m256i a =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + p));
            const __m256i b =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + q));
            const __m256i hits =
                _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, firstFold), first),
                                 _mm256_cmpeq_epi8(_mm256_or_si256(b, lastFold), last));
            const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(hits));
            if (mask != 0) {
                if (const int64_t found = AcceptIn(at, mask); found >= 0) return found;
            }
        }
        return -1;
    }
};

// The first offset below `limit` at which the needle lies wholly inside bytes[0, size), at an
// offset whose file position (base + offset) is even when `even`; -1 when none. A block of
// places is tested at a time by the needle's bytes at `p` and `q`, then each candidate in full.
int64_t FindNeedle(const uint8_t* bytes, int64_t size, int64_t base, const std::string& needle,
                   bool fold, bool even, int64_t limit, size_t p, size_t q) {
    const auto n = static_cast<int64_t>(needle.size());
    const int64_t lastStart = std::min(size - n, limit - 1);
    if (n == 0 || lastStart < 0) return -1;
    const NeedleSearch search{bytes, base, needle, fold, even, p, q};
    int64_t at = 0;
    if (kWideVectors) {
        if (const int64_t found = search.Blocks32(at, lastStart); found >= 0) return found;
    }
    if (const int64_t found = search.Blocks16(at, lastStart); found >= 0) return found;
    for (; at <= lastStart; ++at) {
        if (search.Accept(at)) return at;
    }
    return -1;
}

__attribute__((target("avx2"))) int64_t FindHighByte32(const uint8_t* bytes, int64_t& at,
                                                        int64_t limit) {
    for (; at + 32 <= limit; at += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
        if (const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(a)); mask != 0) {
            return at + __builtin_ctz(mask);
        }
    }
    return -1;
}

// The first offset below `limit` of a byte of 0x80 or above; -1 when none.
int64_t FindHighByte(const uint8_t* bytes, int64_t limit) {
    int64_t at = 0;
    if (kWideVectors) {
        if (const int64_t found = FindHighByte32(bytes, at, limit); found >= 0) return found;
    }
    for (; at + 16 <= limit; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        if (const int mask = _mm_movemask_epi8(a); mask != 0) return at + __builtin_ctz(mask);
    }
    for (; at < limit; ++at) {
        if (bytes[at] >= 0x80) return at;
    }
    return -1;
}

uint32_t LetterBit(uint8_t lower) { return uint32_t{1} << (lower - 'a'); }

// The letters a-z of every reading of each character U+4E00..U+9FA5 that the query matcher may
// let an ASCII letter stand for ("u" and "v" together, as the matcher takes them as one), and
// one more entry of 0 at the end.
const std::vector<uint32_t>& ReadingLetters() {
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> letters(kPinyinRecordCount + 1);  // the last one 0
        for (size_t i = 0; i < kPinyinRecordCount; ++i) {
            const auto c = static_cast<char16_t>(kPinyinFirstCode + i);
            letters[i] = static_cast<uint32_t>(ComputeLetterMask(std::u16string_view(&c, 1)) &
                                               kMaskLetterBits);
        }
        return letters;
    }();
    return table;
}

// The same for the GBK form of each character: indexed by (first byte - 0x81) x 256 + second
// byte, 0 where the two bytes make no such character; one more 0 at the end.
const std::vector<uint32_t>& GbkReadingLetters() {
    static const std::vector<uint32_t> table = [] {
        const std::vector<uint32_t>& letters = ReadingLetters();
        std::vector<uint32_t> byPair(126 * 256 + 1);  // the last one 0
        for (size_t lead = 0x81; lead <= 0xFE; ++lead) {
            for (size_t trail = 0x40; trail <= 0xFE; ++trail) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                const std::u16string c = GbkToUtf16(std::string_view(pair, 2));
                if (c.size() == 1 && c[0] >= kPinyinFirstCode && c[0] <= kPinyinLastCode) {
                    byPair[(lead - 0x81) * 256 + trail] = letters[c[0] - kPinyinFirstCode];
                }
            }
        }
        return byPair;
    }();
    return table;
}

// The readings' letters of the character whose first byte is at `c` (its next two bytes are
// read): UTF-8 decoded from three bytes, GBK looked up by two; `letters` ends in a 0 entry at
// `none`, which is where anything else is looked up.
inline uint32_t CharLetters(const uint8_t* c, bool gbk, const uint32_t* letters, uint32_t none) {
    uint32_t index = 0;
    if (gbk) {
        index = static_cast<uint32_t>((c[0] - 0x81) * 256 + c[1]);
    } else {
        index = ((uint32_t{c[0]} & 0x0F) << 12 | (uint32_t{c[1]} & 0x3F) << 6 | (c[2] & 0x3F)) -
                kPinyinFirstCode;
    }
    return letters[index < none ? index : none];
}

// The letters of the characters whose first bytes (the bytes that hold all bits of `leadByte`)
// lie in bytes[at, size - 2), 32 bytes at a time while they fill a block; `at` ends where the
// blocks ended.
__attribute__((target("avx2"))) uint32_t BlockLetters32(const uint8_t* bytes, int64_t size,
                                                         uint8_t leadByte, bool gbk,
                                                         const uint32_t* letters, uint32_t none,
                                                         int64_t& at) {
    const __m256i leadBits = _mm256_set1_epi8(static_cast<char>(leadByte));
    uint32_t found = 0;
    for (; at + 34 <= size; at += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
        for (auto leads = static_cast<uint32_t>(_mm256_movemask_epi8(
                 _mm256_cmpeq_epi8(_mm256_and_si256(block, leadBits), leadBits)));
             leads != 0; leads &= leads - 1) {
            found |= CharLetters(bytes + at + __builtin_ctz(leads), gbk, letters, none);
        }
    }
    return found;
}

// Lanes of 32 bits for vector operators: GCC 12's intrinsics for the arithmetic warn of their
// own undefined inputs.
using Lanes32 = uint32_t __attribute__((vector_size(64)));

// The readings' letters of the up to 16 characters whose bytes are in the low lanes of `first`,
// `second` and `third` (the character's bytes, one vector each), in `lanes` of 16.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i LettersOf16(
    __m128i first, __m128i second, __m128i third, __mmask16 lanes, bool gbk,
    const uint32_t* letters, uint32_t none) {
    const auto c0 = reinterpret_cast<Lanes32>(_mm512_maskz_cvtepu8_epi32(lanes, first));
    const auto c1 = reinterpret_cast<Lanes32>(_mm512_maskz_cvtepu8_epi32(lanes, second));
    Lanes32 index;
    if (gbk) {
        index = ((c0 - 0x81) << 8) + c1;
    } else {
        const auto c2 = reinterpret_cast<Lanes32>(_mm512_maskz_cvtepu8_epi32(lanes, third));
        index = ((c0 & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F)) - kPinyinFirstCode;
    }
    index = index < none ? index : none;
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes,
                                       reinterpret_cast<__m512i>(index), letters, 4);
}

// Bytes 16 x part to 16 x part + 15 of `v`.
__attribute__((target("avx512f,avx512bw,avx512vbmi2"), always_inline)) inline __m128i Lanes(
    __m512i v, int part) {
    const __m512i moved = part == 0 ? v : _mm512_maskz_compress_epi8(~uint64_t{0} << (16 * part), v);
    __m128i low;
    std::memcpy(&low, &moved, sizeof low);  // the cast's intrinsic warns as above
    return low;
}

// The same with 64-byte blocks where the processor compresses bytes: the blocks' characters are
// packed into vectors, their readings' letters looked up 16 at a time, with no branch per
// character (a log of mixed lines has a few characters in every block, and a branch on each
// one's count was most of the time of the first pass).
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi2"))) uint32_t BlockLetters64(
    const uint8_t* bytes, int64_t size, uint8_t leadByte, bool gbk, const uint32_t* letters,
    uint32_t none, int64_t& at) {
    const __m512i leadBits = _mm512_set1_epi8(static_cast<char>(leadByte));
    __m512i found = _mm512_setzero_si512();
    for (; at + 66 <= size; at += 64) {
        const __m512i b0 = _mm512_loadu_si512(bytes + at);
        const __mmask64 leads = _mm512_cmpeq_epi8_mask(_mm512_and_si512(b0, leadBits), leadBits);
        if (leads == 0) continue;
        const __m512i first = _mm512_maskz_compress_epi8(leads, b0);
        const __m512i second = _mm512_maskz_compress_epi8(leads, _mm512_loadu_si512(bytes + at + 1));
        const __m512i third =
            gbk ? second : _mm512_maskz_compress_epi8(leads, _mm512_loadu_si512(bytes + at + 2));
        const int count = __builtin_popcountll(leads);
        const auto lanesFrom = [count](int i) {
            return static_cast<__mmask16>(count - i >= 16 ? 0xFFFF : (1u << (count - i)) - 1);
        };
        found = _mm512_or_si512(
            found, LettersOf16(Lanes(first, 0), Lanes(second, 0), Lanes(third, 0), lanesFrom(0), gbk, letters, none));
        if (count > 16) {
            found = _mm512_or_si512(
                found, LettersOf16(Lanes(first, 1),
                                   Lanes(second, 1),
                                   Lanes(third, 1), lanesFrom(16), gbk,
                                   letters, none));
        }
        if (count > 32) {
            found = _mm512_or_si512(
                found, LettersOf16(Lanes(first, 2),
                                   Lanes(second, 2),
                                   Lanes(third, 2), lanesFrom(32), gbk,
                                   letters, none));
        }
        if (count > 48) {
            found = _mm512_or_si512(
                found, LettersOf16(Lanes(first, 3),
                                   Lanes(second, 3),
                                   Lanes(third, 3), lanesFrom(48), gbk,
                                   letters, none));
        }
    }
    alignas(64) uint32_t lanes[16];
    _mm512_store_si512(lanes, found);
    uint32_t all = 0;
    for (const uint32_t lane : lanes) all |= lane;
    return all;
}
const bool kCompressVectors =
    __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") &&
    __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");

// Whether bytes[at, size) hold either letter (lower case) in either case, looked at 32 bytes at a
// time while they fill a block; `at` ends where the blocks ended.
__attribute__((target("avx2"))) bool HoldsLetter32(const uint8_t* bytes, int64_t size,
                                                    uint8_t one, uint8_t other, int64_t& at) {
    const __m256i fold = _mm256_set1_epi8(0x20);
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(one));
    const __m256i wantedToo = _mm256_set1_epi8(static_cast<char>(other));
    for (; at + 32 <= size; at += 32) {
        const __m256i b = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at)), fold);
        const __m256i hits =
            _mm256_or_si256(_mm256_cmpeq_epi8(b, wanted), _mm256_cmpeq_epi8(b, wantedToo));
        if (_mm256_movemask_epi8(hits) != 0) return true;
    }
    return false;
}

// Whether bytes[0, size) hold the letter folded to `lower` ("u" and "v" standing for each other).
bool HoldsLetter(const uint8_t* bytes, int64_t size, uint8_t lower) {
    const bool uv = lower == 'u' || lower == 'v';
    const __m128i fold = _mm_set1_epi8(0x20);
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(uv ? 'u' : lower));
    const __m128i other = _mm_set1_epi8(static_cast<char>(uv ? 'v' : lower));
    int64_t at = 0;
    if (kWideVectors && HoldsLetter32(bytes, size, uv ? 'u' : lower, uv ? 'v' : lower, at)) {
        return true;
    }
    for (; at + 16 <= size; at += 16) {
        const __m128i b = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)), fold);
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(b, wanted), _mm_cmpeq_epi8(b, other));
        if (_mm_movemask_epi8(hits) != 0) return true;
    }
    for (; at < size; ++at) {
        const auto b = static_cast<uint8_t>(bytes[at] | 0x20);
        if (b == lower || (uv && (b == 'u' || b == 'v'))) return true;
    }
    return false;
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
        spanBytes_ = std::max({spanBytes_, static_cast<int64_t>(needle.bytes.size()),
                               4 * static_cast<int64_t>(text.size())});
        if (needle.fold) {
            for (const char16_t c : text) {
                if (IsAsciiLetter(c)) needle.letters |= LetterBit(static_cast<uint8_t>(c | 0x20));
            }
            readingsQualify_ = true;
        }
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
    // Lines are told apart by a separator of one ASCII byte; with another the lines that
    // may match by readings are not told apart, and every place with a byte of 0x80 or above
    // qualifies.
    if (readingsQualify_ && (separator.size() != 1 || separator[0] >= 0x80)) {
        readingsQualify_ = false;
        highBytesQualify_ = true;
    }
    separatorByte_ = separator.size() == 1 ? static_cast<char>(separator[0]) : '\n';
    gbk_ = encoding == kEncodingGbk;
    if (readingsQualify_) {
        // The tables are built once, on first use, on the thread that first builds a filter.
        if (gbk_) GbkReadingLetters();
        ReadingLetters();
    }
    usable_ = true;
}

bool LineFilter::LineMayMatchByReadings(const uint8_t* line, int64_t size,
                                        uint32_t readingLetters) const {
    for (const Needle& needle : needles_) {
        if (needle.letters == 0) continue;
        // The letters no Chinese character of the line may stand for must be there as ASCII.
        uint32_t missing = needle.letters & ~readingLetters;
        bool all = true;
        while (missing != 0 && all) {
            const int bit = __builtin_ctz(missing);
            missing &= missing - 1;
            all = HoldsLetter(line, size, static_cast<uint8_t>('a' + bit));
        }
        if (all) return true;
    }
    return false;
}

uint32_t LineFilter::ReadingLettersIn(const uint8_t* bytes, int64_t size) const {
    const std::vector<uint32_t>& letters = gbk_ ? GbkReadingLetters() : ReadingLetters();
    const auto none = static_cast<uint32_t>(letters.size() - 1);
    const uint8_t leadByte = gbk_ ? 0x80 : 0xE0;
    const __m128i leadBits = _mm_set1_epi8(static_cast<char>(leadByte));
    uint32_t found = 0;
    int64_t at = 0;
    if (kCompressVectors) {
        found = BlockLetters64(bytes, size, leadByte, gbk_, letters.data(), none, at);
    }
    if (kWideVectors) {
        found |= BlockLetters32(bytes, size, leadByte, gbk_, letters.data(), none, at);
    }
    for (; at + 18 <= size; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        for (auto leads = static_cast<uint32_t>(_mm_movemask_epi8(
                 _mm_cmpeq_epi8(_mm_and_si128(block, leadBits), leadBits)));
             leads != 0; leads &= leads - 1) {
            found |= CharLetters(bytes + at + __builtin_ctz(leads), gbk_, letters.data(), none);
        }
    }
    for (; at + (gbk_ ? 1 : 2) < size; ++at) {
        if ((bytes[at] & leadByte) == leadByte) {
            found |= CharLetters(bytes + at, gbk_, letters.data(), none);
        }
    }
    return found;
}

int64_t LineFilter::FindReadingLine(const uint8_t* bytes, int64_t size, int64_t limit) const {
    // One entry past the characters, 0, where anything else is looked up.
    const std::vector<uint32_t>& letters = gbk_ ? GbkReadingLetters() : ReadingLetters();
    const auto none = static_cast<uint32_t>(letters.size() - 1);
    const __m128i separator = _mm_set1_epi8(separatorByte_);
    // UTF-8: the first byte of a three- or four-byte character (0xE0 and above), which is all a
    // Chinese character's bytes tell. GBK: every byte of 0x80 and above is taken as the first
    // of a character, so that no character is missed wherever a line's bytes fall out of step.
    const uint8_t leadByte = gbk_ ? 0x80 : 0xE0;
    const __m128i leadBits = _mm_set1_epi8(static_cast<char>(leadByte));
    const auto lettersAt = [&](int64_t at) {
        return CharLetters(bytes + at, gbk_, letters.data(), none);
    };
    // Only the lines that start before `limit` count: the bytes end with the line that holds
    // the byte before it.
    if (limit <= 0) return -1;
    if (limit < size) {
        const void* end = std::memchr(bytes + limit - 1, static_cast<uint8_t>(separatorByte_),
                                      static_cast<size_t>(size - (limit - 1)));
        if (end != nullptr) size = static_cast<const uint8_t*>(end) - bytes + 1;
    }
    // First the whole window: when a letter of each text is in no reading of its Chinese
    // characters and nowhere in it as ASCII, none of its lines qualifies (in a log of Chinese
    // lines searched for an English word, most windows end here).
    const uint32_t windowLetters = ReadingLettersIn(bytes, size);
    if (windowLetters == 0 || !LineMayMatchByReadings(bytes, size, windowLetters)) return -1;

    int64_t lineStart = 0;
    uint32_t lineLetters = 0;
    // True when the line ending at `end` qualifies; otherwise the next line starts. A line whose
    // Chinese characters have no reading can only match by the text's own bytes.
    const auto lineEnds = [&](int64_t end) {
        if (lineLetters != 0 &&
            LineMayMatchByReadings(bytes + lineStart, end - lineStart, lineLetters)) {
            return true;
        }
        lineStart = end + 1;
        lineLetters = 0;
        return false;
    };
    int64_t at = 0;
    for (; at + 18 <= size && lineStart < limit; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        auto ends = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, separator)));
        auto leads = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(block, leadBits), leadBits)));
        while (true) {
            // The characters before the next line end, then that end.
            const uint32_t before = ends != 0 ? leads & ((ends & (0 - ends)) - 1) : leads;
            leads &= ~before;
            for (uint32_t rest = before; rest != 0; rest &= rest - 1) {
                lineLetters |= lettersAt(at + __builtin_ctz(rest));
            }
            if (ends == 0) break;
            const int i = __builtin_ctz(ends);
            ends &= ends - 1;
            if (lineEnds(at + i)) return lineStart;
            if (lineStart >= limit) return -1;
        }
    }
    for (; at < size && lineStart < limit; ++at) {
        if (bytes[at] == static_cast<uint8_t>(separatorByte_)) {
            if (lineEnds(at)) return lineStart;
        } else if ((bytes[at] & leadByte) == leadByte && at + (gbk_ ? 1 : 2) < size) {
            lineLetters |= lettersAt(at);
        }
    }
    // A line cut off by the end of the bytes may hold more further on: it qualifies when it has
    // a Chinese character with a reading so far.
    return lineStart < limit && lineStart < size && lineLetters != 0 ? lineStart : -1;
}

int64_t LineFilter::Find(const char* bytes, int64_t size, int64_t base, bool insideLine) const {
    if (!usable_ || size <= 0) return -1;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes);
    int64_t found = -1;
    const auto limit = [&] { return found < 0 ? size : found; };
    // The texts first: where one is found, the other tests need look only at the bytes before
    // it (a file whose every line matches is not looked at whole for every line).
    for (const Needle& needle : needles_) {
        const int64_t at = FindNeedle(data, size, base, needle.bytes, needle.fold, wideUnits_,
                                      limit(), needle.first, needle.second);
        if (at >= 0) found = at;
    }
    if (highBytesQualify_) {
        if (const int64_t at = FindHighByte(data, limit()); at >= 0) found = at;
    }
    if (readingsQualify_) {
        int64_t from = 0;
        if (insideLine) {
            // The rest of a line whose letters before `bytes` are not known here: any
            // character with a reading may complete them.
            const void* end = std::memchr(data, static_cast<uint8_t>(separatorByte_),
                                          static_cast<size_t>(limit()));
            const int64_t rest = end != nullptr ? static_cast<const uint8_t*>(end) - data : limit();
            if (ReadingLettersIn(data, rest) != 0) return 0;
            from = rest + 1;
        }
        if (from < limit()) {
            if (const int64_t at = FindReadingLine(data + from, size - from, limit() - from);
                at >= 0) {
                found = from + at;
            }
        }
    }
    return found;
}

}  // namespace tolvane::contentscan
