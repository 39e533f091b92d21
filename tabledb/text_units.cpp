/*
 * Converts between UTF-16LE unit arrays, read byte by byte from any address, and UTF-8 text.
 * Encode walks the units, taking eight ASCII units at a time under SSE2 and handing every other
 * unit to EncodeOne; Utf8Length and WriteUtf8 both call it, so the counted length always equals
 * the bytes written. CountUnits and ScanUnits find the zero terminator, and ScanUnits also reports
 * whether the text is pure ASCII, which lets the caller use WriteAsciiUnits. WriteUtf16 goes the
 * other way: it decodes UTF-8 strictly and turns each invalid byte b into the lone unit 0xDC00+b,
 * which EncodeOne's kept-byte rule turns back into b.
 */
#include "tabledb/text_units.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane::text_units {
namespace {

inline uint16_t UnitAt(const uint8_t* units, size_t i) {
    // Little-endian assembly from two single bytes, so no alignment is needed; for example, the
    // bytes 0x2D 0x4E give 0x4E2D.
    return static_cast<uint16_t>(units[2 * i] | (units[2 * i + 1] << 8));
}

inline bool IsHigh(uint16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool IsLow(uint16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
// A lone U+DC80-U+DCFF stands for the byte 0x80-0xFF of a name that is not UTF-8.
inline bool IsKeptByte(uint16_t u) {
    return u >= 0xDC80 && u <= 0xDCFF;
}

#if defined(__SSE2__)
// Whether the eight units at `p` are all below 0x80.
inline bool EightAscii(const uint8_t* p, __m128i& v) {
    v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<int16_t>(0xFF80)));
    // The mask clears the low seven bits of each unit, and every unit left at zero sets two mask
    // bits, so 0xFFFF means that all eight units are below 0x80.
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}
#endif

// The non-ASCII unit at i (and the one after it for a pair): its UTF-8 bytes and the units it
// takes.
inline size_t EncodeOne(const uint8_t* units, size_t count, size_t i, char* out, size_t& taken) {
    const uint16_t u = UnitAt(units, i);
    taken = 1;
    uint32_t cp = u;
    // A pair counts only when the low half lies within `count`; for example, 0xD83D 0xDE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (IsHigh(u) && i + 1 < count && IsLow(UnitAt(units, i + 1))) {
        cp = 0x10000 + ((uint32_t{u} - 0xD800) << 10) + (UnitAt(units, i + 1) - 0xDC00u);
        taken = 2;
    } else if (IsKeptByte(u)) {
        if (out) out[0] = static_cast<char>(u - 0xDC00);
        return 1;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        if (out) out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        if (out) {
            out[0] = static_cast<char>(0xC0 | (cp >> 6));
            out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        return 2;
    }
    if (cp < 0x10000) {
        if (out) {
            out[0] = static_cast<char>(0xE0 | (cp >> 12));
            out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        return 3;
    }
    if (out) {
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return 4;
}

// Walks the units: runs of eight ASCII units at once, everything else one at a time. With a null
// `out` it only counts.
size_t Encode(const uint8_t* units, size_t count, char* out) {
    size_t written = 0;
    size_t i = 0;
    while (i < count) {
#if defined(__SSE2__)
        __m128i v;
        if (i + 8 <= count && EightAscii(units + 2 * i, v)) {
            if (out) {
                // All eight units are below 0x80, so the saturating pack leaves them unchanged,
                // and only the low eight packed bytes are stored.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), _mm_packus_epi16(v, v));
            }
            written += 8;
            i += 8;
            continue;
        }
#endif
        const uint16_t u = UnitAt(units, i);
        if (u < 0x80) {
            if (out) out[written] = static_cast<char>(u);
            ++written;
            ++i;
            continue;
        }
        size_t taken = 1;
        // Passing out + written puts the bytes in place, and a null `out` stays null so that this
        // only counts.
        written += EncodeOne(units, count, i, out ? out + written : nullptr, taken);
        i += taken;
    }
    return written;
}

}  // namespace

size_t CountUnits(const uint8_t* units, size_t maxUnits) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= maxUnits; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i));
        const unsigned zero =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())));
        // The compare is on 16-bit lanes, so a zero byte that is half of a unit never matches;
        // each unit sets two mask bits, so a zero at unit 3 sets bits 6 and 7, and ctz 6 / 2 = 3.
        if (zero != 0) return i + static_cast<size_t>(__builtin_ctz(zero)) / 2;
    }
#endif
    // This handles the units left after the eight-unit blocks, or all of them without SSE2.
    for (; i < maxUnits; ++i) {
        if ((units[2 * i] | units[2 * i + 1]) == 0) return i;
    }
    return maxUnits;
}

size_t ScanUnits(const uint8_t* units, size_t maxUnits, bool& ascii) {
    size_t i = 0;
    bool high = false;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i highBits = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
    for (; i + 8 <= maxUnits; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i));
        const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)));
        // Two mask bits per unit: set for the units at or above 0x80.
        const auto wide = static_cast<unsigned>(
                              _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, highBits), zero))) ^
                          0xFFFFu;
        if (zeros != 0) {
            const unsigned first = static_cast<unsigned>(__builtin_ctz(zeros));
            // (1u << first) - 1 keeps only the mask bits of the units before the zero; for
            // example, first = 6 gives 0x3F, which covers units 0 to 2, so wide units after the
            // terminator in the same block are ignored.
            ascii = !high && (wide & ((1u << first) - 1)) == 0;
            return i + first / 2;
        }
        high = high || wide != 0;
    }
#endif
    for (; i < maxUnits; ++i) {
        const uint16_t u = UnitAt(units, i);
        if (u == 0) break;
        high = high || u >= 0x80;
    }
    ascii = !high;
    return i;
}

void WriteAsciiUnits(const uint8_t* units, size_t count, char* out) {
    size_t i = 0;
#if defined(__SSE2__)
    // Each step stores eight bytes, so the last step may write up to seven bytes past out + count,
    // as the header allows.
    for (; i < count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
#else
    for (; i < count; ++i)
        out[i] = static_cast<char>(units[2 * i]);
#endif
}

size_t Utf8Length(const uint8_t* units, size_t count) {
    return Encode(units, count, nullptr);
}

size_t WriteUtf8(const uint8_t* units, size_t count, char* out) {
    return Encode(units, count, out);
}

size_t WriteUtf16(std::string_view utf8, uint8_t* out) {
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const size_t n = utf8.size();
    uint8_t* o = out;
    auto put = [&o](uint32_t unit) {
        o[0] = static_cast<uint8_t>(unit);
        o[1] = static_cast<uint8_t>(unit >> 8);
        o += 2;
    };
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Sixteen bytes with no high bit set are zero-extended into 32 output bytes: unpacklo
        // widens bytes 0 to 7 and unpackhi widens bytes 8 to 15.
        if (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(v) == 0) {
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi8(v, zero));
                o += 32;
                i += 16;
                continue;
            }
        }
#endif
        const uint8_t b = p[i];
        if (b < 0x80) {
            put(b);
            ++i;
            continue;
        }
        // The decoder's rules: the shortest form only, no surrogates, nothing beyond U+10FFFF.
        int length = 0;
        uint32_t cp = 0;
        // lo and hi bound only the second byte: E0 needs A0 or more (shortest form), ED stops at
        // 9F (no surrogates), F0 needs 90 or more, and F4 stops at 8F (nothing beyond U+10FFFF);
        // C0, C1, F5 and above, and stray continuation bytes leave length 0.
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        // A sequence cut off by the end of the text is invalid.
        bool valid = length > 0 && i + static_cast<size_t>(length) <= n;
        for (int k = 1; valid && k < length; ++k) {
            const uint8_t c = p[i + static_cast<size_t>(k)];
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) valid = false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        if (!valid) {
            // Only the lead byte is consumed, and what follows is examined afresh; for example, E2
            // 41 gives 0xDCE2 and then 'A'.
            put(0xDC00u + b);  // a byte that is not part of UTF-8 keeps its value
            ++i;
            continue;
        }
        // For example, 0x1F600 - 0x10000 = 0xF600; 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 &
        // 0x3FF = 0x200 gives 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
        i += static_cast<size_t>(length);
    }
    // Every input byte yields at most one unit (two bytes), so the result never exceeds 2 x
    // utf8.size().
    return static_cast<size_t>(o - out);
}

}  // namespace tolvane::text_units
