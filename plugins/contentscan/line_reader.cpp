#include "plugins/contentscan/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/clock.h"
#include "platform/text_codec.h"
#include "util/number_text.h"
#include "util/text_encoding.h"

namespace tolvane::contentscan {
namespace {

constexpr int64_t kHeadBytes = 0x200000;
constexpr int64_t kProgressIntervalMs = 100;
constexpr int64_t kFirstReportLeadMs = 1000;

// Reads up to `count` bytes at `offset`: the number read, with `error` set to the errno of a
// read that failed (0 when the bytes ran out or all were read).
int64_t ReadAt(int fd, char* into, int64_t count, int64_t offset, int& error) {
    int64_t got = 0;
    error = 0;
    while (got < count) {
        const ssize_t r = pread(fd, into + got, static_cast<size_t>(count - got), offset + got);
        if (r < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (r == 0) break;
        got += r;
    }
    return got;
}

// The file at `path` opened for reading, with its status in `info`; -1 with `failure` and
// `error` set when there is none, nothing to read, or it cannot be opened. The type is looked at
// before the file is opened, so that no FIFO or device is ever opened; O_NONBLOCK keeps one that
// took a file's place in between from blocking the open.
int OpenForReading(std::u16string_view path, struct stat& info, ReadFailure& failure,
                   int& error) {
    error = 0;
    failure = ReadFailure::Missing;
    if (path.empty()) return -1;
    const std::string native = Utf16ToUtf8(path);
    if (stat(native.c_str(), &info) != 0) {
        error = errno;
        failure = error == ENOENT || error == ENOTDIR ? ReadFailure::Missing
                                                      : ReadFailure::CannotOpen;
        return -1;
    }
    const auto kind = [&info] {
        if (info.st_size <= 0) return ReadFailure::Empty;
        return S_ISREG(info.st_mode) ? ReadFailure::None : ReadFailure::NotRegular;
    };
    if ((failure = kind()) != ReadFailure::None) return -1;
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        failure = error == ENOENT ? ReadFailure::Missing : ReadFailure::CannotOpen;
        return -1;
    }
    if (fstat(fd, &info) != 0) {
        error = errno;
        failure = ReadFailure::CannotOpen;
    } else {
        failure = kind();
    }
    if (failure != ReadFailure::None) {
        close(fd);
        return -1;
    }
    return fd;
}

// The encoding of a file's head: a byte-order mark decides; a head with a zero byte goes through
// the full detection; one without is GBK or UTF-8.
EncodingCode HeadEncoding(std::string_view head) {
    if (head.find('\0') != std::string_view::npos) {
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

w_文件分割类::w_文件分割类(TickClock clock, int64_t maxLineBytes, int64_t chunkBytes,
                           int64_t linesBefore)
    : clock_(clock ? std::move(clock) : SystemTickClock()),
      maxLineBytes_(std::max<int64_t>(4, maxLineBytes & ~int64_t{1})),
      chunkBytes_(std::max<int64_t>(64, chunkBytes)),
      linesBefore_(std::max<int64_t>(0, linesBefore)) {
    linesRead_ = linesBefore_;
}

w_文件分割类::~w_文件分割类() { Close(); }

int32_t w_文件分割类::Open(std::u16string_view path, std::u16string_view separator,
                           EncodingCode encoding) {
    Close();
    if (separator.empty()) {
        failure_ = ReadFailure::Refused;
        return 0;
    }
    struct stat info {};
    fd_ = OpenForReading(path, info, failure_, failureErrno_);
    if (fd_ < 0) return 0;
    fileSize_ = info.st_size;
    sparse_ = info.st_blocks * 512 < info.st_size;
    if (encoding == kDetectEncoding) {
        // The head is read into the buffer, where the reading finds it again.
        if (!Load(std::min(fileSize_, kHeadBytes))) {
            // What a failed read left is no head to judge; a file that shrank has its head.
            if (failure_ == ReadFailure::ReadError) {
                const ReadFailure failure = failure_;
                const int error = failureErrno_;
                Close();
                failure_ = failure;
                failureErrno_ = error;
                return 0;
            }
            failed_ = false;
            failure_ = ReadFailure::None;
        }
        encoding = HeadEncoding(std::string_view(buffer_.data(), buffer_.size()));
    }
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
            failure_ = ReadFailure::Refused;
            return 0;
    }
    singleBreakSeparator_ = separator == u"\n" || separator == u"\r";
    encoding_ = encoding;
    Rewind();
    return 1;
}

int32_t w_文件分割类::Rewind() {
    if (fileSize_ <= 0) return 0;
    // The buffer is kept: it holds the file's bytes from bufferStart_ on, wherever the reading
    // starts again.
    nextLineStart_ = 0;
    lineStart_ = 0;
    linesRead_ = linesBefore_;
    failed_ = false;
    failure_ = ReadFailure::None;
    failureErrno_ = 0;
    failedAt_ = 0;
    continuingLine_ = false;
    sharedEnd_ = 0;
    sharedUnits_ = 0;
    clearTo_ = 0;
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
    linesRead_ = linesBefore_;
    lineStart_ = 0;
    startTick_ = 0;
    lastProgressTick_ = 0;
    singleBreakSeparator_ = false;
    failed_ = false;
    continuingLine_ = false;
    sharedEnd_ = 0;
    sharedUnits_ = 0;
    clearTo_ = 0;
    sparse_ = false;
    failure_ = ReadFailure::None;
    failureErrno_ = 0;
    failedAt_ = 0;
}

std::u16string w_文件分割类::FailureText() const {
    const auto reason = [this] {
        return Utf8ToUtf16(std::generic_category().message(failureErrno_));
    };
    const auto reached = [this] {
        return u"(读到第" + DecimalText(failedAt_) + u"字节,共" + DecimalText(fileSize_) +
               u"字节)";
    };
    switch (failure_) {
        case ReadFailure::None:
            return {};
        case ReadFailure::Missing:
            return u"文件不存在";
        case ReadFailure::Empty:
            return u"文件为空";
        case ReadFailure::NotRegular:
            return u"不是普通文件,未搜索";
        case ReadFailure::CannotOpen:
            return u"无法打开:" + reason();
        case ReadFailure::ReadError:
            return u"读取出错,未能读完:" + reason() + reached();
        case ReadFailure::Shrank:
            return u"文件在读取时变短,未能读完" + reached();
        case ReadFailure::Refused:
            return u"不支持的分隔符或编码";
    }
    return {};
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
    int error = 0;
    const int64_t got = ReadAt(fd_, buffer_.data() + old, count, loadedEnd, error);
    buffer_.resize(old + static_cast<size_t>(got));
    if (error != 0) {
        Fail(ReadFailure::ReadError, error, loadedEnd + got);
        return false;
    }
    // Fewer bytes than the size taken at opening: the file shrank under us.
    if (loadedEnd + got < end) {
        Fail(ReadFailure::Shrank, 0, loadedEnd + got);
        return false;
    }
    return true;
}

void w_文件分割类::Fail(ReadFailure failure, int error, int64_t at) {
    failed_ = true;
    failure_ = failure;
    failureErrno_ = error;
    failedAt_ = at;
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
    // What the first pass knows holds from the next line on.
    if (start < nextLineStart_) clearTo_ = 0;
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

int32_t w_文件分割类::RaiseProgress(double percent, int64_t linesRead, int64_t elapsedMs) {
    return ReadProgress.Raise(percent, linesRead, elapsedMs);
}

EncodingCode w_文件分割类::DetectEncoding(std::u16string_view path) {
    struct stat info {};
    ReadFailure failure = ReadFailure::None;
    int error = 0;
    const int fd = OpenForReading(path, info, failure, error);
    // An empty file has an empty head.
    if (failure == ReadFailure::Empty && S_ISREG(info.st_mode)) return HeadEncoding({});
    if (fd < 0) return kDetectEncoding;
    std::string head(static_cast<size_t>(std::min<int64_t>(info.st_size, kHeadBytes)), '\0');
    const int64_t got = ReadAt(fd, head.data(), static_cast<int64_t>(head.size()), 0, error);
    close(fd);
    if (error != 0) return kDetectEncoding;
    head.resize(static_cast<size_t>(got));
    return HeadEncoding(head);
}

}  // namespace tolvane::contentscan
