// Reads the names of every file and folder of an NTFS volume straight from its master file
// table, from a block device or an image file opened read-only (the reader never writes).
//
// The reader checks everything it reads: a damaged, torn or truncated volume gives a failure
// with a message, never a read outside a buffer and never a partial list. Reading a mounted
// volume sees what has reached the device; a record torn by a concurrent write fails its
// update-sequence check, so the caller falls back to walking the mounted folders.
//
// NtfsVolume is not thread-safe: one thread uses an instance at a time (ReadEntries reads a
// large table on worker threads of its own). An NtfsSource serves reads from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/ntfs_record.h"

namespace tolvane {

// Random-access, read-only bytes of a volume.
class NtfsSource {
  public:
    virtual ~NtfsSource() = default;
    // Size of the volume in bytes.
    virtual uint64_t Size() const = 0;
    // Fills `out` with the bytes from `offset`; false when any of them cannot be read (past the
    // end, an I/O error). Safe to call from several threads at once (a volume reads its table
    // in parallel stretches).
    virtual bool ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
};

// Opens a block device or a regular image file read-only. Null, with *error set, when the
// path cannot be opened or is neither.
std::unique_ptr<NtfsSource> OpenNtfsSourceFile(const std::string& path, std::string* error);

// A volume image held in memory.
std::unique_ptr<NtfsSource> MakeNtfsMemorySource(std::vector<uint8_t> bytes);

// True when the first sector of `source` carries the NTFS boot-sector signature.
bool HasNtfsBootSector(NtfsSource& source);

// One file or folder of the volume. References are 64-bit file references: the record number
// in the low 48 bits, the record's sequence number in the high 16.
struct NtfsEntry {
    uint64_t file_reference = 0;
    uint64_t parent_reference = 0;
    // The file's attribute bits (hidden 0x2, system 0x4, ...), with 0x10 set exactly for folders.
    uint32_t attributes = 0;
    // The long name: the Win32 (or POSIX) name, never the 8.3 alias when a long name exists.
    // A file with several hard links is one entry, under one of its names.
    std::u16string name;
    // What a stat of the entry through a mount of the volume shows, taken from the record: the
    // size of the file's unnamed data stream (0 for folders) and the last change of its data
    // from $STANDARD_INFORMATION, in ticks (ntfs::kTicksTo1970). Both are the file's own, so
    // every hard link shows them. `stat_known` is false where a stat shows something else or
    // the record lacks what is needed: symbolic links and other reparse points (a stat shows
    // the link, not the data), POSIX-layer links, and records without the attributes.
    int64_t size = 0;
    int64_t last_write = 0;
    bool stat_known = false;
    bool operator==(const NtfsEntry&) const = default;
};

// A time in ticks as seconds since 1970 and nanoseconds (0 to 999,999,999, so seconds are
// rounded down for times before 1970).
struct NtfsUnixTime {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
    bool operator==(const NtfsUnixTime&) const = default;
};
NtfsUnixTime NtfsTimeToUnix(int64_t ticks);

struct NtfsReadOptions {
    // Bytes of the master file table read per device read (whole records, at least one).
    size_t buffer_bytes = size_t(1) << 20;
    // Threads that read the table, each a stretch of it; 0 chooses by the table's size and the
    // processors. The result does not depend on it.
    unsigned threads = 0;
};

class NtfsVolume {
  public:
    NtfsVolume(const NtfsVolume&) = delete;
    NtfsVolume& operator=(const NtfsVolume&) = delete;

    // Reads the boot sector and locates the master file table, following its data runs and,
    // for a table described by several records, its attribute list. Null, with *error set,
    // when the source is not an NTFS volume or its boot sector or table record is damaged.
    static std::unique_ptr<NtfsVolume> Open(std::unique_ptr<NtfsSource> source, std::string* error);

    // Every in-use file and folder of the volume, in record order. Deleted records, the
    // volume's metafiles and everything under $Extend are left out; the root folder itself is
    // not an entry: entries directly in it have it as their parent (root_reference()). False,
    // with *error set and *out empty, when any record that is in use is damaged or the table
    // cannot be read whole.
    bool ReadEntries(std::vector<NtfsEntry>* out, std::string* error,
                     const NtfsReadOptions& options = {});

    // The file reference of the root folder, known once ReadEntries has succeeded.
    uint64_t root_reference() const { return root_reference_; }
    uint32_t cluster_size() const { return cluster_size_; }
    uint32_t record_size() const { return record_size_; }
    uint64_t record_count() const { return record_count_; }
    const std::vector<ntfs::DataRun>& mft_runs() const { return mft_runs_; }

  private:
    explicit NtfsVolume(std::unique_ptr<NtfsSource> source) : source_(std::move(source)) {}
    bool ReadBootSector(std::string* error);
    bool LocateMft(std::string* error);
    bool FollowMftAttributeList(std::span<const uint8_t> list, std::string* error);
    // Reads `out.size()` bytes at `offset` of the attribute stored in `runs`.
    bool ReadThroughRuns(const std::vector<ntfs::DataRun>& runs, uint64_t offset,
                         std::span<uint8_t> out);
    bool ReadMftRecord(uint64_t number, std::vector<uint8_t>* record, std::string* error);
    // Sets *error (when given) to `text`; always false, for `return Fail(...)`.
    static bool Fail(std::string* error, std::string text);

    std::unique_ptr<NtfsSource> source_;
    uint32_t cluster_size_ = 0;
    uint32_t record_size_ = 0;
    uint64_t mft_offset_ = 0;
    uint64_t record_count_ = 0;
    std::vector<ntfs::DataRun> mft_runs_;
    uint64_t root_reference_ = 0;
};

}  // namespace tolvane
