#include "plugins/contentscan/line_reader.h"

#include <emmintrin.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/text_codec.h"
#include "util/text_encoding.h"

namespace tolvane::contentscan {
namespace {

constexpr int64_t kHeadBytes = 0x200000;
constexpr int64_t kProgressIntervalMs = 100;
constexpr int64_t kFirstReportLeadMs = 1000;

// Opens a regular file for reading; -1 for anything else. O_NONBLOCK keeps a FIFO that slipped
// past the check from blocking the open; it changes nothing for regular files.
int OpenRegularFile(std::u16string_view path, struct stat& info) {
    if (path.empty()) return -1;
    const std::string native = Utf16ToUtf8(path);
    if (stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads up to `count` bytes at `offset`; the number read, -1 on an error.
int64_t ReadAt(int fd, char* into, int64_t count, int64_t offset) {
    int64_t got = 0;
    while (got < count) {
        const ssize_t r = pread(fd, into + got, static_cast<size_t>(count - got), offset + got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += r;
    }
    return got;
}

bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

}  // namespace

TickClock SystemTickClock() {
    return [] { return static_cast<int64_t>(TickCount64()); };
}

std::u16string GetFileExtension(std::u16string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        const char16_t c = path[i - 1];
        if (c == u'/' || c == u'\\') return {};
        if (c != u'.') continue;
        std::u16string_view ext = path.substr(i);
        while (!ext.empty() && ext.front() <= u' ') ext.remove_prefix(1);
        while (!ext.empty() && ext.back() <= u' ') ext.remove_suffix(1);
        std::u16string out(ext);
        for (char16_t& u : out) {
            if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u + (u'a' - u'A'));
        }
        return out;
    }
    return {};
}

w_文件分割类::w_文件分割类(TickClock clock, int64_t maxLineBytes, int64_t chunkBytes)
    : clock_(clock ? std::move(clock) : SystemTickClock()),
      maxLineBytes_(std::max<int64_t>(4, maxLineBytes & ~int64_t{1})),
      chunkBytes_(std::max<int64_t>(64, chunkBytes)) {}

w_文件分割类::~w_文件分割类() { Close(); }

int32_t w_文件分割类::Open(std::u16string_view path, std::u16string_view separator,
                           EncodingCode encoding) {
    Close();
    if (separator.empty()) return 0;
    struct stat info {};
    const int fd = OpenRegularFile(path, info);
    if (fd < 0) return 0;
    fd_ = fd;
    // An empty file has no line to give.
    if (info.st_size <= 0) {
        Close();
        return 0;
    }
    if (encoding == kDetectEncoding) encoding = DetectEncoding(path);
    switch (encoding) {
        case kEncodingUtf16Le:
            for (char16_t u : separator) {
                separatorBytes_ += static_cast<char>(u & 0xFF);
                separatorBytes_ += static_cast<char>(u >> 8);
            }
            break;
        case kEncodingUtf8:
            separatorBytes_ = Utf16ToUtf8(separator);
            break;
        case kEncodingGbk:
            separatorBytes_ = Utf16ToGbk(separator);
            break;
        default:
            Close();
            return 0;
    }
    singleBreakSeparator_ = separator == u"\n" || separator == u"\r";
    fileSize_ = info.st_size;
    encoding_ = encoding;
    Rewind();
    return 1;
}

int32_t w_文件分割类::Rewind() {
    if (fileSize_ <= 0) return 0;
    nextLineStart_ = 0;
    lineStart_ = 0;
    linesRead_ = 0;
    buffer_.clear();
    bufferStart_ = 0;
    failed_ = false;
    continuingLine_ = false;
    sharedEnd_ = 0;
    sharedUnits_ = 0;
    startTick_ = clock_();
    lastProgressTick_ = startTick_ - kFirstReportLeadMs;
    return 1;
}

void w_文件分割类::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    fileSize_ = 0;
    separatorBytes_.clear();
    encoding_ = kDetectEncoding;
    buffer_.clear();
    buffer_.shrink_to_fit();
    bufferStart_ = 0;
    nextLineStart_ = 0;
    linesRead_ = 0;
    lineStart_ = 0;
    startTick_ = 0;
    lastProgressTick_ = 0;
    singleBreakSeparator_ = false;
    failed_ = false;
    continuingLine_ = false;
    sharedEnd_ = 0;
    sharedUnits_ = 0;
}

void w_文件分割类::SetPieceOverlap(int64_t bytes) {
    pieceOverlap_ = std::clamp<int64_t>(bytes, 0, maxLineBytes_ / 2);
}

bool w_文件分割类::Load(int64_t end) {
    end = std::min(end, fileSize_);
    const int64_t loadedEnd = bufferStart_ + static_cast<int64_t>(buffer_.size());
    if (end <= loadedEnd) return true;
    if (fd_ < 0 || failed_) return false;
    const int64_t count = std::min(std::max(end - loadedEnd, chunkBytes_), fileSize_ - loadedEnd);
    const size_t old = buffer_.size();
    buffer_.resize(old + static_cast<size_t>(count));
    const int64_t got = ReadAt(fd_, buffer_.data() + old, count, loadedEnd);
    buffer_.resize(old + static_cast<size_t>(std::max<int64_t>(got, 0)));
    // Fewer bytes than the size taken at opening: the file shrank under us.
    if (got < 0 || loadedEnd + got < end) {
        failed_ = true;
        return false;
    }
    return true;
}

void w_文件分割类::DropBefore(int64_t offset) {
    // Once half a chunk is used up; the first pass reads only as far as it looks, so what is
    // moved down is mostly the start of a line.
    const int64_t unused = offset - bufferStart_;
    if (unused < chunkBytes_ / 2) return;
    if (unused >= static_cast<int64_t>(buffer_.size())) {
        buffer_.clear();
        bufferStart_ = offset;
        return;
    }
    buffer_.erase(0, static_cast<size_t>(unused));
    bufferStart_ = offset;
}

int32_t w_文件分割类::_读入一行(std::u16string& out, int64_t start) {
    out.clear();
    if (start >= fileSize_ || failed_ || separatorBytes_.empty()) return 0;
    DropBefore(start);
    if (start < bufferStart_) {
        buffer_.clear();
        bufferStart_ = start;
    }

    const int64_t n = static_cast<int64_t>(separatorBytes_.size());
    const int64_t step = encoding_ == kEncodingUtf16Le ? 2 : 1;
    const char first = separatorBytes_[0];
    // A separator must begin at this offset at the latest, or the line is cut there.
    const int64_t cutAt = start + maxLineBytes_;
    int64_t p = start;
    bool found = false;
    while (!found && p + n <= fileSize_ && p <= cutAt) {
        if (!Load(p + n)) return 0;
        // Scan what is loaded; the outer loop loads more when the separator is not in it.
        const int64_t last = std::min(bufferStart_ + static_cast<int64_t>(buffer_.size()) - n,
                                      cutAt);
        while (p <= last) {
            const char* at = buffer_.data() + (p - bufferStart_);
            if (step == 1) {
                const void* hit = std::memchr(at, first, static_cast<size_t>(last - p + 1));
                if (hit == nullptr) {
                    p = last + 1;
                    break;
                }
                p += static_cast<const char*>(hit) - at;
                at = static_cast<const char*>(hit);
            }
            if (*at == first && std::memcmp(at, separatorBytes_.data(), n) == 0) {
                found = true;
                break;
            }
            p += step;
        }
    }

    const bool cut = !found && cutAt < fileSize_;
    int64_t end = found ? p : fileSize_;
    if (cut) {
        if (!Load(cutAt + 2)) return 0;
        end = CharStartAtOrBefore(start, cutAt);
    }
    // A piece that goes on from the one before starts with bytes that one ended with: they are
    // decoded on their own, as they were there, so that the caller can tell them apart.
    const bool shared =
        continuingLine_ && start == nextLineStart_ && sharedEnd_ > start && sharedEnd_ <= end;
    if (shared) {
        std::u16string head;
        if (!DecodeLine(start, head, sharedEnd_) || !DecodeLine(sharedEnd_, out, end)) return 0;
        out.insert(0, head);
        sharedUnits_ = head.size();
    } else {
        if (!DecodeLine(start, out, end)) return 0;
        sharedUnits_ = 0;
    }
    nextLineStart_ = found ? p + n : (cut ? NextPieceStart(start, end) : fileSize_ + n);
    sharedEnd_ = cut ? end : 0;
    // The pieces of one overlong line share its number.
    if (!continuingLine_) ++linesRead_;
    continuingLine_ = cut;
    lineStart_ = start;
    return 1;
}

void w_文件分割类::ReadBuffer::resize(size_t size) {
    if (size > capacity_) {
        const size_t capacity = std::max(size, capacity_ + capacity_ / 2);
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        capacity_ = capacity;
    }
    size_ = size;
}

void w_文件分割类::ReadBuffer::erase(size_t at, size_t count) {
    count = std::min(count, size_ - at);
    std::memmove(bytes_.get() + at, bytes_.get() + at + count, size_ - at - count);
    size_ -= count;
}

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

int32_t w_文件分割类::SkipToCandidate(const LineFilter& filter, int64_t windowBytes) {
    const int64_t start = nextLineStart_;
    // The rest of a line handed out in pieces is read on as it is.
    if (!filter.Usable() || continuingLine_ || failed_ || start >= fileSize_) return 1;
    DropBefore(start);
    if (start < bufferStart_) {
        buffer_.clear();
        bufferStart_ = start;
    }
    if (!Load(std::min(fileSize_, start + std::max<int64_t>(windowBytes, 1)))) {
        return 1;  // ReadLine meets the failure
    }
    // Every byte read is looked at, so that the next window starts near the end of the read.
    const int64_t end = bufferStart_ + static_cast<int64_t>(buffer_.size());
    const char* bytes = buffer_.data() + (start - bufferStart_);
    const int64_t hit = filter.Find(bytes, end - start, start);
    int64_t lineEnd = start;
    if (hit >= 0) {
        // To the start of the line that holds the hit.
        linesRead_ += static_cast<int32_t>(CountSeparators(start, start + hit, lineEnd));
        nextLineStart_ = lineEnd;
        return 1;
    }
    const int64_t lines = CountSeparators(start, end, lineEnd);
    if (end == fileSize_) {
        // No line of the rest can match; a last line without a separator counts as well.
        linesRead_ += static_cast<int32_t>(lines + (lineEnd < fileSize_ ? 1 : 0));
        nextLineStart_ = fileSize_;
        lineStart_ = lineEnd < fileSize_ ? lineEnd : lineStart_;
        return 1;
    }
    if (lines == 0) return 1;  // a line longer than the window: read as it is
    linesRead_ += static_cast<int32_t>(lines);
    nextLineStart_ = lineEnd;
    return 0;
}

int64_t w_文件分割类::CharStartAtOrBefore(int64_t start, int64_t at) const {
    const auto byteAt = [this](int64_t offset) {
        return static_cast<uint8_t>(buffer_[static_cast<size_t>(offset - bufferStart_)]);
    };
    switch (encoding_) {
        case kEncodingUtf16Le: {
            // Lines and pieces start at even offsets and maxLineBytes_ is even: `at` falls
            // between two code units; not between the two of a pair, though.
            const bool loaded = at + 1 < bufferStart_ + static_cast<int64_t>(buffer_.size());
            const bool low = loaded && byteAt(at + 1) >= 0xDC && byteAt(at + 1) <= 0xDF;
            return low && at - 2 > start ? at - 2 : at;
        }
        case kEncodingGbk: {
            // Only a walk from the line's start tells lead bytes from trail bytes; it splits
            // characters as the decoder does.
            int64_t pos = start;
            while (pos < at) {
                const std::string_view rest(
                    buffer_.data() + (pos - bufferStart_),
                    static_cast<size_t>(std::min<int64_t>(2, at + 1 - pos)));
                const auto width = static_cast<int64_t>(GbkCharLength(rest));
                if (pos + width > at) break;
                pos += width;
            }
            return pos > start ? pos : at;
        }
        default: {
            // Not before a UTF-8 continuation byte.
            int64_t pos = at;
            while (pos > start + 1 && at - pos < 3 && (byteAt(pos) & 0xC0) == 0x80) --pos;
            return (byteAt(pos) & 0xC0) == 0x80 ? at : pos;
        }
    }
}

int64_t w_文件分割类::NextPieceStart(int64_t start, int64_t end) const {
    if (pieceOverlap_ <= 0) return end;
    int64_t at = end - pieceOverlap_;
    // A piece cut shorter than maxLineBytes_ (at a character) by more than it shares: half of
    // it is shared, so that the reading moves on.
    if (at - start < 2) at = start + (end - start) / 2;
    if (encoding_ == kEncodingUtf16Le) at -= (at - start) & 1;
    // Too short a piece to share a byte and still move on: the next one follows it.
    if (at - start < 2 || at >= end) return end;
    const int64_t charStart = CharStartAtOrBefore(start, at);
    return charStart > start && charStart < end ? charStart : end;
}

int32_t w_文件分割类::DecodeLine(int64_t begin, std::u16string& out, int64_t end) {
    out.clear();
    end = std::min(end, fileSize_);
    if (end <= begin) return 1;
    if (begin < bufferStart_) {
        buffer_.clear();
        bufferStart_ = begin;
    }
    if (!Load(end)) return 0;
    const std::string_view bytes(buffer_.data() + (begin - bufferStart_),
                                 static_cast<size_t>(end - begin));
    switch (encoding_) {
        case kEncodingUtf16Le:
            out.resize(bytes.size() / 2);
            for (size_t k = 0; k < out.size(); ++k) {
                out[k] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * k]) |
                                               static_cast<uint8_t>(bytes[2 * k + 1]) << 8);
            }
            break;
        case kEncodingGbk:
            out = GbkToUtf16(bytes);
            break;
        default:
            out = Utf8ToUtf16(bytes);
            break;
    }
    return 1;
}

int32_t w_文件分割类::ReadLine(std::u16string& out) {
    if (fileSize_ == 0) return 0;
    if (!_读入一行(out, nextLineStart_)) {
        if (failed_) return 0;
        RaiseProgress(100.0, linesRead_, clock_() - startTick_);
        return 0;
    }
    if (singleBreakSeparator_) {
        while (!out.empty() && IsLineBreak(out.back())) out.pop_back();
        sharedUnits_ = std::min(sharedUnits_, out.size());
    }
    const int64_t now = clock_();
    if (now - lastProgressTick_ >= kProgressIntervalMs) {
        lastProgressTick_ = now;
        const double percent =
            static_cast<double>(lineStart_) / static_cast<double>(fileSize_) * 100.0;
        if (RaiseProgress(percent, linesRead_, now - startTick_) == 1) return 0;
    }
    return 1;
}

int32_t w_文件分割类::RaiseProgress(double percent, int32_t linesRead, int64_t elapsedMs) {
    return ReadProgress.Raise(percent, linesRead, elapsedMs);
}

EncodingCode w_文件分割类::DetectEncoding(std::u16string_view path) {
    struct stat info {};
    const int fd = OpenRegularFile(path, info);
    if (fd < 0) return kDetectEncoding;
    std::string head(static_cast<size_t>(std::min<int64_t>(info.st_size, kHeadBytes)), '\0');
    const int64_t got = ReadAt(fd, head.data(), static_cast<int64_t>(head.size()), 0);
    close(fd);
    if (got < 0) return kDetectEncoding;
    head.resize(static_cast<size_t>(got));

    if (head.find('\0') != std::string::npos) {
        return static_cast<EncodingCode>(DecodeTextAutoDetect(head));
    }
    // No zero byte: not UTF-16 text, unless a mark says so. The head may end inside a
    // multi-byte character, so it is cut before the last ASCII byte and the one before it.
    if (head.starts_with("\xFF\xFE")) return kEncodingUtf16Le;
    if (head.starts_with("\xEF\xBB\xBF")) return kEncodingUtf8;
    std::string_view judged = head;
    for (size_t i = head.size(); i > 0; --i) {
        const auto b = static_cast<uint8_t>(head[i - 1]);
        if (b >= 0x01 && b <= 0x7F) {
            judged = judged.substr(0, i - 1 >= 1 ? i - 2 : 0);
            break;
        }
    }
    return static_cast<EncodingCode>(ChooseGbkOrUtf8(judged));
}

}  // namespace tolvane::contentscan
