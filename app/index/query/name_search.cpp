#include "app/index/query/name_search.h"

#include <cstring>

namespace tolvane {
namespace {

inline unsigned char FoldByte(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

Needle::Needle(std::string_view text, bool fold) : bytes_(text), fold_(fold) {
    if (fold_) {
        for (char& c : bytes_)
            c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
    }
}

bool Needle::BeginsWith(const char* subject, size_t from, size_t to) const {
    const auto* s = reinterpret_cast<const unsigned char*>(subject);
    for (size_t i = from; i < to; ++i, ++s) {
        if (*s == 0) return false;
        const unsigned char c = fold_ ? FoldByte(*s) : *s;
        if (c != static_cast<unsigned char>(bytes_[i])) return false;
    }
    return true;
}

bool Needle::SlowFoundIn(const unsigned char* s) const {
    const size_t m = bytes_.size();
    for (; *s != 0; ++s) {
        size_t i = 0;
        while (i < m && s[i] != 0 &&
               (fold_ ? FoldByte(s[i]) : s[i]) == static_cast<unsigned char>(bytes_[i]))
            ++i;
        if (i == m) return true;
        if (s[i] == 0) return false;  // no later start has room for the needle
    }
    return false;
}

bool Needle::FoundIn(const char* subject, bool* nonAscii) const {
    const auto* s = reinterpret_cast<const unsigned char*>(subject);
    const size_t m = bytes_.size();
#if defined(__SSE2__)
    if (m <= kLongestQuickNeedle) {
        // Candidates are places whose first and last bytes match the needle's; the bytes between
        // are compared only for them.
        const __m128i first = _mm_set1_epi8(bytes_[0]);
        const __m128i last = _mm_set1_epi8(bytes_[m - 1]);
        const __m128i zero = _mm_setzero_si128();
        unsigned high = 0;
        for (const unsigned char* p = s;; p += 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1));
            const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
            // Bytes from the terminator on are not the subject's.
            const unsigned inside = zeros != 0 ? (1u << __builtin_ctz(zeros)) - 1 : 0xFFFFu;
            high |= static_cast<unsigned>(_mm_movemask_epi8(block)) & inside;
            if (fold_) {
                block = FoldAsciiBlock(block);
                tail = FoldAsciiBlock(tail);
            }
            unsigned candidates = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(block, first), _mm_cmpeq_epi8(tail, last))));
            if (zeros != 0) {
                // A start must leave room for the whole needle before the terminator.
                const unsigned end = static_cast<unsigned>(__builtin_ctz(zeros));
                candidates &= end >= m ? (1u << (end - m + 1)) - 1 : 0;
            }
            // A needle of one or two bytes is matched by the candidate test itself; a longer
            // one is compared from its second byte on (the comparison stops at a terminator).
            for (; candidates != 0; candidates &= candidates - 1) {
                const unsigned at = static_cast<unsigned>(__builtin_ctz(candidates));
                if (m <= 2 || StartsWith(reinterpret_cast<const char*>(p + at + 1), 1)) return true;
            }
            if (zeros != 0) {
                if (nonAscii) *nonAscii = high != 0;
                return false;
            }
        }
    }
#endif
    if (SlowFoundIn(s)) return true;
    if (nonAscii) {
        bool high = false;
        for (const unsigned char* p = s; *p != 0; ++p)
            high = high || *p >= 0x80;
        *nonAscii = high;
    }
    return false;
}

}  // namespace tolvane
