// The part of the line reader that looks ahead without decoding: counting separators, the bytes
// of the next line, and the first pass over the bytes (SkipToCandidate), which passes lines,
// pieces of overlong lines and the holes of sparse files in which no match can lie.
#include <emmintrin.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "plugins/contentscan/line_reader.h"

namespace tolvane::contentscan {

namespace {

// How many bytes of [p, end) equal `c`, sixteen at a time: each lane counts its matches in a
// byte for up to 255 blocks, then the lanes are summed.
int64_t CountByte(const char* p, const char* end, char c) {
    int64_t count = 0;
    const __m128i wanted = _mm_set1_epi8(c);
    while (end - p >= 16) {
        const char* stop = p + std::min<int64_t>((end - p) / 16, 255) * 16;
        __m128i lanes = _mm_setzero_si128();
        for (; p < stop; p += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, wanted));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
    for (; p < end; ++p) count += *p == c ? 1 : 0;
    return count;
}

}  // namespace

int64_t w_文件分割类::CountSeparators(int64_t from, int64_t to, int64_t& lastEnd) const {
    const int64_t n = static_cast<int64_t>(separatorBytes_.size());
    const char* base = buffer_.data() - bufferStart_;
    int64_t count = 0;
    if (n == 1) {
        const char sep = separatorBytes_[0];
        const char* p = base + from;
        const char* end = base + to;
        count = CountByte(p, end, sep);
        if (count > 0) {
            const void* last = memrchr(p, sep, static_cast<size_t>(end - p));
            lastEnd = static_cast<const char*>(last) - base + 1;
        }
        return count;
    }
    // Longer separators, and UTF-16 ones (which start at even offsets only), as ReadLine finds
    // them: the next one is looked for after the end of the last.
    const int64_t step = encoding_ == kEncodingUtf16Le ? 2 : 1;
    int64_t p = from;
    while (p + n <= to) {
        if (std::memcmp(base + p, separatorBytes_.data(), static_cast<size_t>(n)) == 0) {
            ++count;
            p += n;
            lastEnd = p;
        } else {
            p += step;
        }
    }
    return count;
}

std::string_view w_文件分割类::Peek(int64_t count) {
    const int64_t start = nextLineStart_;
    if (start >= fileSize_ || failed_) return {};
    if (start < bufferStart_) {
        buffer_.clear();
        bufferStart_ = start;
    }
    const int64_t end = std::min(fileSize_, start + count);
    if (!Load(end)) return {};
    return std::string_view(buffer_.data() + (start - bufferStart_),
                            static_cast<size_t>(end - start));
}

int64_t w_文件分割类::DataAtOrAfter(int64_t from) const {
    if (!sparse_ || fd_ < 0) return from;
    const off_t data = lseek(fd_, from, SEEK_DATA);
    if (data >= 0) return std::max<int64_t>(data, from);
    // No data after `from`: the rest is a hole. Any other answer (a file system that cannot
    // tell) leaves the bytes to be read.
    return errno == ENXIO ? fileSize_ : from;
}

bool w_文件分割类::PieceIsClear() const {
    // ReadLine cuts a piece at a character before start + maxLineBytes_ when no separator
    // begins up to there; the piece lies before clearTo_ when that offset does.
    const int64_t start = nextLineStart_;
    return start + maxLineBytes_ < clearTo_ && start + maxLineBytes_ < fileSize_;
}

bool w_文件分割类::SkipPiece() {
    const int64_t start = nextLineStart_;
    const int64_t cutAt = start + maxLineBytes_;
    // The cut needs the bytes just before and after it and where the next piece starts; a GBK
    // cut, the whole piece (only a walk from its start tells lead bytes from trail bytes).
    const int64_t from =
        encoding_ == kEncodingGbk ? start : std::max(start, cutAt - pieceOverlap_ - 8);
    if (from < bufferStart_ || from > bufferStart_ + static_cast<int64_t>(buffer_.size())) {
        buffer_.clear();
        bufferStart_ = from;
    }
    if (!Load(cutAt + 2)) return false;
    const int64_t end = CharStartAtOrBefore(start, cutAt);
    if (!continuingLine_) ++linesRead_;
    continuingLine_ = true;
    lineStart_ = start;
    // The next piece repeats none of this one as far as the caller knows: it never saw it.
    sharedEnd_ = 0;
    nextLineStart_ = NextPieceStart(start, end);
    return true;
}

int32_t w_文件分割类::SkipToCandidate(const LineFilter& filter, int64_t windowBytes) {
    const int64_t start = nextLineStart_;
    if (!filter.Usable() || failed_ || start >= fileSize_) return 1;
    // Pieces of an overlong line that the windows before found nothing in.
    if (PieceIsClear()) return SkipPiece() ? 0 : 1;

    // A text, a separator or a character that the end of a window cuts is looked at again
    // whole at the start of the next one.
    const int64_t margin = std::max({filter.SpanBytes(),
                                     static_cast<int64_t>(separatorBytes_.size()), int64_t{8}});
    const bool wide = encoding_ == kEncodingUtf16Le;
    const auto even = [&](int64_t at) { return wide ? at - ((at - start) & 1) : at; };
    int64_t from = std::max(start, clearTo_);
    // Holes hold only zero bytes: no separator, and no text that lies wholly in them.
    if (const int64_t data = DataAtOrAfter(from); data >= fileSize_) {
        from = fileSize_;
    } else if (data - margin > from) {
        from = even(data - margin);
        clearTo_ = from;
    }
    if (from >= fileSize_) {
        // The rest of the file is this line, and nothing in it qualifies.
        if (!continuingLine_) ++linesRead_;
        lineStart_ = continuingLine_ ? lineStart_ : start;
        continuingLine_ = false;
        nextLineStart_ = fileSize_;
        return 1;
    }
    DropBefore(from);
    if (from < bufferStart_) {
        buffer_.clear();
        bufferStart_ = from;
    }
    if (!Load(std::min(fileSize_, from + std::max(windowBytes, 4 * margin)))) {
        return 1;  // ReadLine meets the failure
    }
    // Every byte read is looked at, so that the next window starts near the end of the read.
    const int64_t end = bufferStart_ + static_cast<int64_t>(buffer_.size());
    const char* bytes = buffer_.data() + (from - bufferStart_);
    // The line before `from` was looked at up to there when the window starts inside it.
    const bool insideLine = from > start || continuingLine_;
    const int64_t hit = filter.Find(bytes, end - from, from, insideLine);
    const int64_t scanned = end == fileSize_ ? fileSize_ : even(end - margin);
    int64_t lineEnd = start;
    const int64_t lines = CountSeparators(from, hit >= 0 ? from + hit : end, lineEnd);
    if (lines > 0) {
        // The lines before the last separator hold nothing: passed. The current one (a line
        // given in pieces, or one longer than a window) ends at the first of them.
        linesRead_ += lines - (continuingLine_ ? 1 : 0);
        continuingLine_ = false;
        sharedEnd_ = 0;
        nextLineStart_ = lineEnd;
    }
    if (hit >= 0) {
        // The places before the hit hold nothing, as far as the window saw them whole.
        clearTo_ = std::max(nextLineStart_, std::min(from + hit, scanned));
        return PieceIsClear() ? (SkipPiece() ? 0 : 1) : 1;
    }
    if (end == fileSize_) {
        // No line of the rest can match; a last line without a separator counts as well.
        if (nextLineStart_ < fileSize_) {
            if (!continuingLine_) ++linesRead_;
            if (!continuingLine_) lineStart_ = nextLineStart_;
        }
        continuingLine_ = false;
        nextLineStart_ = fileSize_;
        return 1;
    }
    clearTo_ = std::max(nextLineStart_, scanned);
    return 0;
}

}  // namespace tolvane::contentscan
