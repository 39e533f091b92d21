// The line reader of the content search: gives a text file line by line, split at a separator
// found in the raw bytes, and decodes only the line it hands out. The encoding is given by the
// caller or detected from the file's head. Progress goes out through an event whose handler
// can stop the reading.
//
// Files are opened read-only and read with pread in chunks, so a file that another program holds
// open, or that is read-only, is still read. A read error, or a file that shrinks while it is
// read, ends the reading with Failed() set and failure() saying why; the reader never faults on
// it. A file is opened once: the head read to detect its encoding is the first bytes read.
//
// Not thread-safe: one thread uses a reader at a time; ReadProgress handlers run on that thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "plugins/contentscan/line_filter.h"
#include "plugins/contentscan/text_tools.h"
#include "util/event_slot.h"

namespace tolvane::contentscan {

// A millisecond tick source. The reader's and the search's progress rules read it, so tests can
// drive them with a fake.
using TickClock = std::function<int64_t()>;

// The system's monotonic millisecond tick.
TickClock SystemTickClock();

// The most bytes of one line a reader holds and decodes at a time (see ReadLine).
inline constexpr int64_t kMaxLineBytes = int64_t{16} << 20;
// What one read asks for: a buffer this size stays in the processor's cache, and larger reads
// cost more in page faults and cache misses than they save in calls.
inline constexpr int64_t kReadChunkBytes = 256 << 10;

// The path's extension after its last ".", in lower case (A-Z only) with units up to U+0020
// trimmed from both ends; "" when the last component has no ".".
std::u16string GetFileExtension(std::u16string_view path);

// Why a file was not opened, or its reading broke off.
enum class ReadFailure {
    None,
    Missing,      // no such file (or an empty path)
    Empty,        // nothing to read: size 0 (also a FIFO or a device)
    NotRegular,   // a folder or another kind of file that has a size
    CannotOpen,   // open or stat refused (failureErrno())
    ReadError,    // a read failed (failureErrno()) at failedAt()
    Shrank,       // the file ended at failedAt(), before the size taken at opening
    Refused,      // an empty separator or an unknown encoding
};

// Reads one file at a time. Owns its file; not copyable.
class w_文件分割类 {
  public:
    // `maxLineBytes` (rounded down to an even count, at least 4) bounds the pieces of an overlong
    // line. `chunkBytes` (at least 64) is what one read asks for; a small one lets a fuzzer cross
    // the refills of its buffer with small files. `linesBefore` lines are counted as read before
    // a file's first (a test's count past any 32-bit limit without a file that long).
    explicit w_文件分割类(TickClock clock = SystemTickClock(),
                          int64_t maxLineBytes = kMaxLineBytes,
                          int64_t chunkBytes = kReadChunkBytes, int64_t linesBefore = 0);
    ~w_文件分割类();
    w_文件分割类(const w_文件分割类&) = delete;
    w_文件分割类& operator=(const w_文件分割类&) = delete;

    // Closes, then opens the file for reading split at `separator` in `encoding` (-1: detect).
    // 1 when open; 0, with the reader closed and failure() set, for an empty separator, a path
    // that is not an existing non-empty regular file, a file that cannot be opened for reading,
    // or an encoding other than 0, 1 and 2 (also when detection could not read the file).
    int32_t Open(std::u16string_view path, std::u16string_view separator, EncodingCode encoding);

    // The next line in `out` and 1. 0 at the end of the file (after a ReadProgress of 100, raised
    // again at every call there), when the ReadProgress handler returned 1, and when the file
    // could not be read on (Failed(); no 100 report then). With a single line-break separator,
    // every CR and LF at the line's end is removed. Progress goes out when at least 100 ms have
    // passed since lastProgressTick(), which starts a second in the past.
    // A line of more than maxLineBytes bytes (a file without line breaks, such as a disk image
    // or a one-line data dump) comes out in pieces of at most that many bytes, cut between two
    // characters, each with the line's number: what a line costs in memory stays bounded and
    // the search moves on through it. Each piece after the first starts with the last
    // pieceOverlap() bytes (or a few more, to start on a character) of the one before, so that
    // a text of up to that many bytes plus one that spans a cut lies whole in one piece;
    // sharedUnits() tells how much of the piece the one before held.
    int32_t ReadLine(std::u16string& out);

    // The bytes each piece of an overlong line repeats of the one before (0, the default: the
    // pieces follow each other). Kept to at most half of maxLineBytes, so that the reading
    // moves on by about half a piece at least; takes effect from the next piece cut.
    void SetPieceOverlap(int64_t bytes);
    int64_t pieceOverlap() const { return pieceOverlap_; }
    // The units at the start of the last line given that end the piece before it too (as that
    // piece gave them); 0 for a whole line or a line's first piece.
    size_t sharedUnits() const { return sharedUnits_; }

    // Moves the read position over whole lines, and over pieces of an overlong line, in which
    // `filter` finds no place to match, counting them in linesRead() as reading them would,
    // looking at most at about `windowBytes` bytes. 1 when the next ReadLine gives a line (or
    // piece) the filter lets through, or the end of the file; 0 when the caller may call again
    // (after looking at a stop, say). A line longer than the window is looked at window by
    // window and read only when a place in it qualifies; the holes of a sparse file (which read
    // as zero bytes, where no text and no separator lies) are passed without reading them. An
    // unusable filter lets every line through.
    int32_t SkipToCandidate(const LineFilter& filter, int64_t windowBytes);
    // How far the reading and the looking ahead of SkipToCandidate have come: for progress.
    int64_t scanPosition() const { return std::max(nextLineStart_, clearTo_); }
    // Up to `count` of the file's bytes from the next line on (fewer at its end, none when
    // they cannot be read); valid until the next call on the reader.
    std::string_view Peek(int64_t count);
    // The byte offset at which the next line starts.
    int64_t nextLineStart() const { return nextLineStart_; }

    // The line that starts at byte `start`, without its separator, and 1; 0 when `start` is at or
    // past the end of the file or the bytes could not be read.
    int32_t _读入一行(std::u16string& out, int64_t start);

    // The bytes from `begin` to min(end, fileSize) decoded into `out` (invalid sequences become
    // U+FFFD; UTF-16LE drops an odd last byte; a byte-order mark is kept). 0 when they could not
    // be read.
    int32_t DecodeLine(int64_t begin, std::u16string& out, int64_t end);

    // The encoding of the file's head (at most 2 MiB): a byte-order mark decides; a head with a
    // zero byte goes through the full detection; one without is GBK or UTF-8. -1 when the file
    // cannot be read.
    static EncodingCode DetectEncoding(std::u16string_view path);

    // Back to the first line (1); 0 when no file is open.
    int32_t Rewind();

    // The ReadProgress handler's result, 0 without one.
    int32_t RaiseProgress(double percent, int64_t linesRead, int64_t elapsedMs);

    // Releases the file and resets every position to 0.
    void Close();

    // (percent, lines read, milliseconds since Open) -> 1 stops the reading.
    EventSlot<double, int64_t, int64_t> ReadProgress;

    int64_t fileSize() const { return fileSize_; }
    int64_t lineStart() const { return lineStart_; }
    int64_t linesRead() const { return linesRead_; }
    bool singleBreakSeparator() const { return singleBreakSeparator_; }
    EncodingCode encoding() const { return encoding_; }
    int64_t lastProgressTick() const { return lastProgressTick_; }
    // Progress reports of the caller share the reader's clock of the last report.
    void SetLastProgressTick(int64_t tick) { lastProgressTick_ = tick; }
    bool Failed() const { return failed_; }
    // Why the last Open failed, or why the reading broke off (None while all is well).
    ReadFailure failure() const { return failure_; }
    int failureErrno() const { return failureErrno_; }
    int64_t failedAt() const { return failedAt_; }
    // The failure in words for the user: what happened, the system's reason and, for a reading
    // that broke off, how far it came. "" without a failure.
    std::u16string FailureText() const;

  private:
    // Makes the buffer hold the file's bytes up to `end` (reading at least a chunk); false,
    // with Failed() set, when the file ends early or the read fails.
    bool Load(int64_t end);
    // Notes why the reading stopped and sets Failed().
    void Fail(ReadFailure failure, int error, int64_t at);
    // Whether the piece ReadLine would cut from nextLineStart_ lies wholly before clearTo_.
    bool PieceIsClear() const;
    // Passes that piece as ReadLine would hand it out, without decoding it; false when the
    // bytes at its cut cannot be read (Failed()).
    bool SkipPiece();
    // The first offset at or after `from` that is not in a hole of a sparse file (fileSize_
    // when the rest is one); `from` for a file without holes or when the system cannot tell.
    int64_t DataAtOrAfter(int64_t from) const;
    // The separators in the loaded bytes [from, to); the offset just past the last of them in
    // `lastEnd` (unchanged when there is none).
    int64_t CountSeparators(int64_t from, int64_t to, int64_t& lastEnd) const;
    // Lets go of buffered bytes before `offset` once there are enough of them.
    void DropBefore(int64_t offset);
    // The last place at or before `at` (and after `start`, the start of a character) where a
    // character starts: `at` when the bytes there tell none. The bytes up to `at` are loaded.
    int64_t CharStartAtOrBefore(int64_t start, int64_t at) const;
    // Where the piece after [start, end) of an overlong line starts: pieceOverlap_ bytes before
    // `end`, moved back to the start of a character; `end` without an overlap.
    int64_t NextPieceStart(int64_t start, int64_t end) const;

    // The bytes read ahead: a string that grows without clearing what the next read fills in
    // anyway (at hundreds of megabytes a second, clearing cost as much as the reading).
    class ReadBuffer {
      public:
        char* data() { return bytes_.get(); }
        const char* data() const { return bytes_.get(); }
        size_t size() const { return size_; }
        char operator[](size_t i) const { return bytes_[i]; }
        void clear() { size_ = 0; }
        void shrink_to_fit() {
            bytes_.reset();
            size_ = capacity_ = 0;
        }
        // Grows to `size` bytes; the new ones hold nothing yet.
        void resize(size_t size);
        // Drops the first `count` bytes.
        void erase(size_t at, size_t count);

      private:
        std::unique_ptr<char[]> bytes_;
        size_t size_ = 0;
        size_t capacity_ = 0;
    };

    TickClock clock_;
    int fd_ = -1;
    int64_t fileSize_ = 0;
    std::string separatorBytes_;
    EncodingCode encoding_ = kDetectEncoding;
    ReadBuffer buffer_;        // the file's bytes from bufferStart_ on
    int64_t bufferStart_ = 0;
    int64_t nextLineStart_ = 0;
    // Line numbers go past 2^31 in a file of a few GB of short lines: counted in 64 bits.
    int64_t linesRead_ = 0;
    int64_t lineStart_ = 0;
    int64_t startTick_ = 0;
    int64_t lastProgressTick_ = 0;
    bool singleBreakSeparator_ = false;
    bool failed_ = false;
    int64_t maxLineBytes_ = kMaxLineBytes;
    int64_t chunkBytes_ = kReadChunkBytes;
    int64_t linesBefore_ = 0;
    bool continuingLine_ = false;  // the last piece handed out was cut from a longer line
    int64_t pieceOverlap_ = 0;
    int64_t sharedEnd_ = 0;  // where the last piece handed out ended, when it was cut
    size_t sharedUnits_ = 0;
    // The bytes from nextLineStart_ up to here hold no separator and no place the filter of
    // SkipToCandidate lets through (0: nothing known).
    int64_t clearTo_ = 0;
    bool sparse_ = false;  // fewer blocks than the size: the file may have holes
    ReadFailure failure_ = ReadFailure::None;
    int failureErrno_ = 0;
    int64_t failedAt_ = 0;
};

}  // namespace tolvane::contentscan
