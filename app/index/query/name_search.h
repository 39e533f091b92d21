// The byte search behind the file scans: whether a needle occurs in a zero-terminated name,
// comparing 16 bytes at a time, with A-Z folded to a-z on both sides unless the search is
// case-sensitive (no other folding, exactly as the matchers fold).
//
// The search reads up to kReadBeyond bytes past the end of a name (never past what it may read:
// the names of the file table lie in its name area, which keeps that many zero bytes after its
// last name; other callers keep the same room after their texts). Needles longer than
// kLongestQuickNeedle are searched byte by byte.
//
// Thread-safety: a Needle is built once and then only read; any number of threads may search
// with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {

#if defined(__SSE2__)
// A-Z of 16 bytes to a-z, every other byte as it is: adding 0x3F maps 'A'..'Z' (and only them)
// onto the 26 smallest signed bytes.
inline __m128i FoldAsciiBlock(__m128i v) {
    const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(0x3F));
    const __m128i upper = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + 26)));
    return _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

class Needle {
  public:
    static constexpr size_t kLongestQuickNeedle = 48;
    static constexpr size_t kReadBeyond = 64;

    Needle() = default;
    // `text` must not be empty; folded when `fold` is set.
    Needle(std::string_view text, bool fold);

    bool Empty() const { return bytes_.empty(); }
    size_t Size() const { return bytes_.size(); }
    // The needle as it is searched (folded when the search folds).
    std::string_view Bytes() const { return bytes_; }

    // Whether the needle occurs in the zero-terminated subject. When it does not, `nonAscii`
    // (when given) tells whether the subject holds a byte of 0x80 or more.
    bool FoundIn(const char* subject, bool* nonAscii = nullptr) const;
    // Whether byte `c` of a subject matches the needle's byte i (folded like the search).
    bool ByteMatches(size_t i, char c) const {
        if (fold_ && c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return c == bytes_[i];
    }
    // Whether the subject begins with the needle's bytes from `from` on (folded like the search).
    bool StartsWith(const char* subject, size_t from) const { return BeginsWith(subject, from, Size()); }
    // Whether the subject begins with the needle's bytes [from, to) (folded like the search); a
    // zero byte of the subject ends it.
    bool BeginsWith(const char* subject, size_t from, size_t to) const;

  private:
    bool SlowFoundIn(const unsigned char* s) const;

    std::string bytes_;  // folded when fold_ is set
    bool fold_ = false;
};

}  // namespace tolvane
