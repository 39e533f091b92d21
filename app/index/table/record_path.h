// Full paths of file records, built by walking the 父索引 chain up to the index root.
//
// BuildRecordPath works in UTF-8 inside a caller's buffer and reads the file table without
// locking: its caller holds the table's reader or writer lock. GetRecordPath takes the reader
// lock itself. Both may be called from any thread.
//
// A broken chain (a free slot, a parent id outside the table, a record without a name, a cycle,
// or a path that does not fit) never yields a partial path, which would name another file: it
// is reported in a message box and yields the empty text.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// The caller's work buffer: the path is built backwards so that it ends at kRecordPathEnd, where
// four zero bytes terminate it; at most kRecordPathEnd - 1 bytes of path fit.
inline constexpr size_t kRecordPathBufferSize = 5120;
inline constexpr size_t kRecordPathEnd = 2048;

// The NUL-terminated UTF-8 full path of a record ("/", "/home/u/a.txt"), pointing into `buffer`
// (kRecordPathBufferSize bytes) and valid until the caller reuses it. Empty for a negative or
// out-of-range id and for a broken chain.
const char* BuildRecordPath(int32_t id, char* buffer);

// A broken chain met while the caller holds locks, kept to be reported once they are released.
struct BrokenRecordChain {
    int32_t id = -1;      // the record at which the chain broke; -1 when none was met
    std::string partial;  // the part of the path built up to it (UTF-8)
};

// BuildRecordPath without the message box, for scans that must not block while they hold the
// table's lock: the first broken chain met is kept in `broken`; the result is the same.
const char* BuildRecordPath(int32_t id, char* buffer, BrokenRecordChain& broken);

// The same over the columns of the file table (which must be FileTable's), for scans that read
// many paths under one reader hold.
struct FileColumns;
const char* BuildRecordPath(const FileColumns& columns, int32_t id, char* buffer,
                            BrokenRecordChain& broken);

// Shows the message box of a kept broken chain; nothing when none was met.
void ReportBrokenRecordChain(const BrokenRecordChain& broken);

// The UTF-8 full path of a record, of any length; empty for a free id or a broken chain, which
// is not reported. Reads the table without locking, like BuildRecordPath.
std::string RecordPathUtf8(int32_t id);

// The UTF-16 full path of a record; empty for a negative id (an extra row), a free id or a broken
// chain. Paths longer than BuildRecordPath's buffer holds are built whole. Bytes of names that are
// not UTF-8 are kept (text_codec.h): Utf16ToUtf8 gives the path the system knows.
std::u16string GetRecordPath(int32_t id);

}  // namespace tolvane
