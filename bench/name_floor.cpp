/*
 * Counts the lines of a newline-separated buffer that contain a substring, as a bare-machine
 * baseline. CountLinesHolding folds the needle once, cuts the buffer into four pieces per worker
 * at line ends, and adds each piece's count from CountIn into one atomic total. CountIn, with
 * SSE2, tests 16 starting positions at once against the needle's first and last bytes and checks
 * only those candidates in full; without SSE2 it tries every offset of every line.
 */
#include "bench/name_floor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "app/index/query/name_search.h"
#include "tabledb/fork_join_pool.h"

namespace tolvane {
namespace {

// Only ASCII A-Z is folded; UTF-8 bytes from 0x80 up pass unchanged and must match exactly.
unsigned char Fold(unsigned char c, bool fold) {
    return fold && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// The lines of [begin, end) (which starts a line and ends after one) that hold the folded needle:
// candidates are the places whose first and last bytes match, 16 at a time; a line is counted
// once and the search goes on after it.
int64_t CountIn(const char* begin, const char* end, const std::string& needle, bool fold) {
    const size_t m = needle.size();
    int64_t count = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    for (const char* p = begin; p < end;) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Lane j of `tail` holds the byte where a match starting at p+j would end. Both loads can
        // read past `end`, into the readable bytes the header requires after `lines`.
        __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1));
        if (fold) {
            block = FoldAsciiBlock(block);
            tail = FoldAsciiBlock(tail);
        }
        auto candidates = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(block, first), _mm_cmpeq_epi8(tail, last))));
        const char* next = p + 16;
        // Each round clears the lowest set bit; candidates 0b10100 try offsets 2 then 4.
        for (; candidates != 0; candidates &= candidates - 1) {
            const char* at = p + __builtin_ctz(candidates);
            // Offsets rise with each bit, so once one match would run past `end`, all later ones
            // would too.
            if (at + m > end) break;
            // The first and last bytes already matched, so only bytes 1 to m-2 are compared; for m
            // of 1 or 2 nothing is left to compare.
            size_t i = 1;
            while (i + 1 < m && Fold(static_cast<unsigned char>(at[i]), fold) ==
                                    static_cast<unsigned char>(needle[i]))
                ++i;
            if (m > 1 && i + 1 < m) continue;
            ++count;
            // After a match the rest of the line is skipped, so a line counts once. A match cannot
            // cross a line end because the needle holds no "\n".
            const void* newline = std::memchr(at + m, '\n', static_cast<size_t>(end - at - m));
            next = newline != nullptr ? static_cast<const char*>(newline) + 1 : end;
            break;
        }
        // After a match the scan resumes at the next line's start, which may lie before p+16.
        p = next;
    }
#else
    for (const char* line = begin; line < end;) {
        const char* stop = static_cast<const char*>(std::memchr(line, '\n', end - line));
        if (stop == nullptr) stop = end;
        for (const char* at = line; at + m <= stop; ++at) {
            size_t i = 0;
            while (i < m && Fold(static_cast<unsigned char>(at[i]), fold) ==
                                static_cast<unsigned char>(needle[i]))
                ++i;
            if (i == m) {
                ++count;
                break;
            }
        }
        // When the last line lacks its "\n" this steps past `end`, which ends the loop.
        line = stop + 1;
    }
#endif
    return count;
}

}  // namespace

int64_t CountLinesHolding(std::string_view lines, std::string_view needle, bool caseSensitive) {
    if (needle.empty() || lines.empty()) return 0;
    const bool fold = !caseSensitive;
    std::string folded(needle);
    for (char& c : folded)
        c = static_cast<char>(Fold(static_cast<unsigned char>(c), fold));
    // Pieces end after a line's "\n", so that no line is cut.
    const int32_t pieces = SharedWorkers().Width() * 4;
    std::vector<const char*> bounds{lines.data()};
    const char* end = lines.data() + lines.size();
    for (int32_t k = 1; k < pieces; ++k) {
        // The max keeps bounds in order when one long line runs past the next even split. With
        // 1000 bytes and 8 pieces, bound 1 falls after the first "\n" at or beyond byte 125.
        // Pieces can be empty, and CountIn returns 0 for them.
        const char* at = std::max(bounds.back(), lines.data() + lines.size() * k / pieces);
        const void* newline = std::memchr(at, '\n', static_cast<size_t>(end - at));
        bounds.push_back(newline != nullptr ? static_cast<const char*>(newline) + 1 : end);
    }
    bounds.push_back(end);
    std::atomic<int64_t> total{0};
    // Pieces run concurrently on the workers, so their counts meet only in the atomic `total`.
    SharedWorkers().Run(pieces, [&](int32_t k) {
        total += CountIn(bounds[static_cast<size_t>(k)], bounds[static_cast<size_t>(k) + 1],
                         folded, fold);
    });
    return total.load();
}

}  // namespace tolvane
