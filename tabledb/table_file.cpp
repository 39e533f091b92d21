// Saving a MemTable to its file form and loading it back.
//
// Saving writes a temporary file beside the target, checks every write, flushes it to the disk
// and renames it over the old file, so that a crash or a full disk leaves the old file whole.
// Loading opens the file for reading and writing (reading only when it is read-only) under an
// exclusive advisory lock (nobody else may hold the database while it loads), maps it read-only
// and walks the bytes once. A lock held by another process is waited for a while and is never taken for damage: the table is then not
// bound to the file, so it can never write over a database another process is reading.
#include "tabledb/table_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/forked_child.h"
#include "platform/out_of_memory.h"
#include "platform/replacement_file.h"
#include "platform/text_codec.h"
#include "tabledb/char_index.h"
#include "tabledb/fork_join_pool.h"
#include "tabledb/mem_table.h"
#include "tabledb/record_bytes.h"
#include "tabledb/table_file_format.h"
#include "tabledb/table_file_parallel.h"
#include "tabledb/text_units.h"

namespace tolvane {

using namespace record_bytes;
using namespace table_file;

// The save's output: a buffer in front of a file descriptor. The first failed write sticks,
// and every later call reports it.
//
// The buffer is made once with room for what the writers put in it between two flushes
// (kFlushThreshold and a record), and its bytes are not zeroed first: every byte written out
// was put there. Grown a step at a time, a save of a large table zeroed and copied its buffer
// several times over (a tenth of a build's save).
class SaveOutput {
  public:
    explicit SaveOutput(int fd, size_t capacity = kFlushThreshold + kBufferStep) : fd_(fd) {
        Reserve(capacity);
    }
    SaveOutput(const SaveOutput&) = delete;
    SaveOutput& operator=(const SaveOutput&) = delete;

    // Room for `count` more bytes at the end, to be filled and then taken with Advance.
    uint8_t* Room(size_t count) {
        if (size_ + count > capacity_) {
            const size_t steps = (size_ + count - capacity_) / kBufferStep + 1;
            Reserve(capacity_ + steps * kBufferStep);
        }
        return buffer_.get() + size_;
    }
    void Advance(size_t count) { size_ += count; }
    void Append(const void* bytes, size_t count) {
        std::memcpy(Room(count), bytes, count);
        size_ += count;
    }
    template <typename T>
    void Put(T value) {
        Append(&value, sizeof value);
    }
    size_t Pending() const { return size_; }
    int Descriptor() const { return fd_; }

    // Writes out what is pending; false once any write failed or fell short.
    bool Flush() {
        size_t done = 0;
        while (error_ == 0 && done < size_) {
            ssize_t n = ::write(fd_, buffer_.get() + done, size_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                error_ = errno;
            else if (n == 0)
                error_ = ENOSPC;  // a write that takes nothing and names no cause: no room
            else
                done += static_cast<size_t>(n);
        }
        AddReplacementProgress(done);
        size_ = 0;
        return error_ == 0;
    }
    // The cause (an errno value) of the first write that failed; 0 while none did.
    int Error() const { return error_; }
    // Takes on the failure of another output writing to the same file, unless one came first.
    void TakeError(const SaveOutput& other) {
        if (error_ == 0) error_ = other.error_;
    }

  private:
    // At least `capacity` bytes of room, keeping the pending bytes.
    void Reserve(size_t capacity) {
        if (capacity <= capacity_) return;
        std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);  // not zeroed
        if (size_ != 0) std::memcpy(grown.get(), buffer_.get(), size_);
        buffer_ = std::move(grown);
        capacity_ = capacity;
    }

    int fd_;
    int error_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;  // the room
    size_t size_ = 0;      // the bytes pending
};

namespace {

std::atomic<int64_t> g_loadLockWaitMs{kDefaultLoadLockWaitMs};

// The file's note; empty when it has none or it cannot be read.
std::string ReadFileNote(int fd) {
    std::string note(256, '\0');
    for (;;) {
        const ssize_t got = ::fgetxattr(fd, kFileNoteAttribute, note.data(), note.size());
        if (got >= 0) {
            note.resize(static_cast<size_t>(got));
            return note;
        }
        if (errno != ERANGE) return {};
        const ssize_t needed = ::fgetxattr(fd, kFileNoteAttribute, nullptr, 0);
        if (needed < 0 || static_cast<size_t>(needed) > kFileNoteMaxBytes) return {};
        note.resize(static_cast<size_t>(needed));
    }
}

std::string PathBytes(std::u16string_view path) {
    return Utf16ToUtf8(path);
}

// Takes the exclusive advisory lock, waiting up to `waitMs` for other holders. False with errno
// EWOULDBLOCK when it stayed held.
bool LockWaiting(int fd, int64_t waitMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || Clock::now() >= deadline) return false;
        // flock has no time-out of its own; a load that holds the file lasts well under a
        // second per million records, so a short poll costs nothing noticeable.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A file opened for the load: read-write under an exclusive advisory lock, mapped read-only.
class LoadMapping {
  public:
    LoadMapping(const LoadMapping&) = delete;
    LoadMapping& operator=(const LoadMapping&) = delete;
    LoadMapping() = default;
    ~LoadMapping() {
        if (data_) ::munmap(data_, size_);
        if (fd_ >= 0) {
            ForgetInForkedChild(fd_);
            ::close(fd_);  // also drops the lock
        }
    }

    enum class Result { Ok, Missing, Busy, OpenFailed, Empty, MapFailed };
    Result Open(const std::string& path) {
        // Only a regular file can be a table: anything else at the path (a FIFO, a device, a
        // socket, a folder) is unreadable and never opened, and the open does not wait, should
        // something else take the name meanwhile (a FIFO nobody writes to would hold it for ever).
        struct stat info;
        if (::stat(path.c_str(), &info) != 0)
            return errno == ENOENT ? Result::Missing : Result::OpenFailed;
        if (!S_ISREG(info.st_mode)) return Result::OpenFailed;
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        // A file the user made read-only is still whole: it is read as it is (the lock works on
        // a read-only descriptor too), and a save replaces it beside it.
        if (fd_ < 0 && (errno == EACCES || errno == EROFS))
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0) return errno == ENOENT ? Result::Missing : Result::OpenFailed;
        // A child forked meanwhile (a plug-in's helper) must not hold the file's lock after the
        // load.
        CloseInForkedChild(fd_);
        // Something else may have taken the name since it was looked at.
        if (::fstat(fd_, &info) != 0) return Result::OpenFailed;
        if (!S_ISREG(info.st_mode)) return Result::OpenFailed;
        if (!LockWaiting(fd_, g_loadLockWaitMs.load())) {
            return errno == EWOULDBLOCK ? Result::Busy : Result::OpenFailed;
        }
        if (::fstat(fd_, &info) != 0) return Result::OpenFailed;
        // An empty file cannot be mapped at all: it fails like an unopenable one.
        if (info.st_size <= 0) return Result::Empty;
        size_ = static_cast<size_t>(info.st_size);
        modified_ = static_cast<int64_t>(info.st_mtim.tv_sec);
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (data == MAP_FAILED) {
            // No address space left for it: the file is not to blame (out_of_memory.h).
            if (errno == ENOMEM) OnAllocationRefused();
            return Result::MapFailed;
        }
        data_ = data;
        return Result::Ok;
    }
    const uint8_t* data() const { return static_cast<const uint8_t*>(data_); }
    int descriptor() const { return fd_; }
    int64_t size() const { return static_cast<int64_t>(size_); }
    // The file's modification time (seconds since 1970, UTC).
    int64_t modified() const { return modified_; }

    // Gives back the pages wholly below `position`, which will not be read again: the records
    // made from them are already in memory, and holding the file's pages as well would double
    // what a load needs at its peak. The pages stay in the page cache; a later read of them
    // would map them again.
    void Release(int64_t position) {
        const auto page = static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
        const int64_t end = page > 0 ? position / page * page : 0;
        if (end <= released_) return;
        ::madvise(static_cast<uint8_t*>(data_) + released_, static_cast<size_t>(end - released_),
                  MADV_DONTNEED);
        released_ = end;
    }

  private:
    int fd_ = -1;
    void* data_ = nullptr;
    size_t size_ = 0;
    int64_t modified_ = 0;
    int64_t released_ = 0;  // the pages below this offset were given back
};

}  // namespace

bool MemTable::WriteFields(SaveOutput& out) const {
    out.Put<int32_t>(FieldCount());
    for (const FieldDef& def : fields_) {
        const int32_t nameBytes = static_cast<int32_t>(2 * (def.name.size() + 1));
        out.Put<int32_t>(nameBytes + kFieldDefFixedBytes);
        out.Put<int32_t>(nameBytes);
        out.Append(def.name.data(), 2 * def.name.size());
        out.Put<char16_t>(0);
        out.Put<uint8_t>(def.type);
        out.Put<int32_t>(def.size);
        out.Put<int32_t>(def.offset);
        out.Put<int32_t>(def.indexed);
    }
    return out.Flush();
}

bool MemTable::WriteData(SaveOutput& out) const {
    out.Put<int32_t>(SlotCount());
    ForkJoinPool& pool = SharedWorkers();
    const int32_t width = pool.Width();
    if (slotCount_ < kParallelSaveSlots || width < 2) return WriteSlots(out, 0, slotCount_, true);
    // A large table's values are turned into bytes on the pool's threads, a run of consecutive
    // slots at a time into buffers of their own, while one of them writes the filled buffers out
    // in slot order: the file holds the same bytes as when one thread writes every slot. There
    // is no pause between rounds (on a busy machine every such pause waits for the slowest
    // thread's turn): a run starts as soon as its buffer is written out and free again. The
    // buffers hold about what one buffer holds between flushes.
    size_t slotBytes = 1;  // what a slot takes on average, about: the buffers have room for a
                           // quarter more, and grow (by whole steps) only past that
    for (const FieldDef& def : fields_) {
        if (def.type == FieldTypeUtf8Text)
            slotBytes += 2 * (names_.Used() / static_cast<size_t>(slotCount_)) + 2;
        else if (def.type == FieldTypeText || def.type == FieldTypeBytes)
            slotBytes += 34;
        else
            slotBytes += static_cast<size_t>(std::max(def.size, 0));
    }
    const int32_t window = 2 * width;  // buffers
    const auto run = static_cast<int32_t>(
        std::max<size_t>(256, kFlushThreshold / static_cast<size_t>(window) / slotBytes));
    const size_t pieceBytes = run * slotBytes / 4 * 5 + 4096;
    std::vector<std::unique_ptr<SaveOutput>> buffers;
    for (int32_t i = 0; i < window; ++i)
        buffers.push_back(std::make_unique<SaveOutput>(out.Descriptor(), pieceBytes));
    const auto runs = static_cast<int32_t>((int64_t{slotCount_} + run - 1) / run);
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int32_t> filledWith(static_cast<size_t>(window), -1);  // per buffer: its run
    int32_t writtenRuns = 0;
    bool failed = false;  // a run could not be made (no memory): everyone stops
    bool written = out.Flush();
    pool.Run(runs + 1, [&](int32_t task) {
        if (task == 0) {  // handed out first: the writer
            for (int32_t r = 0; r < runs; ++r) {
                const auto buffer = static_cast<size_t>(r % window);
                std::unique_lock hold(lock);
                changed.wait(hold, [&] { return failed || filledWith[buffer] == r; });
                if (failed) return;
                hold.unlock();
                const bool ok = buffers[buffer]->Flush();
                hold.lock();
                if (!ok) out.TakeError(*buffers[buffer]);
                written = written && ok;
                writtenRuns = r + 1;
                changed.notify_all();
            }
            return;
        }
        const int32_t r = task - 1;
        const auto buffer = static_cast<size_t>(r % window);
        {
            std::unique_lock hold(lock);
            changed.wait(hold, [&] { return failed || r < writtenRuns + window; });
            if (failed) return;
        }
        try {
            const int32_t end = static_cast<int32_t>(std::min<int64_t>(slotCount_, int64_t{r + 1} * run));
            WriteSlots(*buffers[buffer], r * run, end, false);
        } catch (...) {
            std::lock_guard hold(lock);
            failed = true;
            changed.notify_all();
            throw;
        }
        std::lock_guard hold(lock);
        filledWith[buffer] = r;
        changed.notify_all();
    });
    return written;
}

bool MemTable::WriteSlots(SaveOutput& out, int32_t begin, int32_t end, bool flushes) const {
    for (int32_t id = begin; id < end; ++id) {
        if (!IsLive(id)) {
            out.Put<uint8_t>(kSlotEmpty);
            continue;
        }
        out.Put<uint8_t>(kSlotRecord);
        for (int32_t field = 0; field < FieldCount(); ++field) {
            const FieldDef& def = fields_[static_cast<size_t>(field)];
            uint64_t scratch = 0;
            const uint8_t* at = ValueBytes(field, Cell(id, field), scratch);
            switch (def.type) {
                case FieldTypeText: {
                    auto* text = static_cast<const char16_t*>(LoadRef(at));
                    if (text) out.Append(text, 2 * std::char_traits<char16_t>::length(text));
                    out.Put<char16_t>(0);
                    break;
                }
                case FieldTypeUtf8Text: {
                    // Converted straight into the output: at most one unit per byte.
                    const char* text = names_.At(Load<uint32_t>(at));
                    const std::string_view utf8 = text ? std::string_view(text) : std::string_view();
                    out.Advance(text_units::WriteUtf16(utf8, out.Room(2 * utf8.size() + 2)));
                    out.Put<char16_t>(0);
                    break;
                }
                case FieldTypeBytes: {
                    auto* block = static_cast<const uint8_t*>(LoadRef(at));
                    int32_t count = block ? Load<int32_t>(block) : 0;
                    out.Put<int32_t>(count);
                    if (count > 0) out.Append(block + 4, count);
                    break;
                }
                default:  // numbers and the fixed-text area: the cell; unknown codes: zero bytes
                    if (IsKnownFieldType(def.type)) {
                        out.Append(at, def.size);
                    } else {
                        std::memset(out.Room(def.size), 0, def.size);
                        out.Advance(def.size);
                    }
                    break;
            }
        }
        if (flushes && out.Pending() >= kFlushThreshold && !out.Flush()) return false;
    }
    return !flushes || out.Flush();
}

namespace {
std::atomic<TableSaveCheck> saveCheck{nullptr};
}  // namespace

void SetTableSaveCheck(TableSaveCheck check) {
    saveCheck.store(check);
}

int32_t MemTable::SaveFile() {
    return SaveFile(path_);
}

int32_t MemTable::SaveFile(std::u16string_view path, int* error) {
    int ignored = 0;
    int& cause = error ? *error : ignored;
    cause = 0;
    if (path.empty()) {
        cause = ENOENT;
        return 0;
    }
    if (const TableSaveCheck check = saveCheck.load(); check != nullptr) {
        cause = check(path);
        if (cause != 0) return 0;
    }
    // The new file keeps the old one's permissions, writable by its owner so that it loads
    // again; a first save stays private to the user (0600), like the application-data folder.
    ReplacementFile file;
    if (!file.Open(PathBytes(path), 0600, S_IWUSR)) {
        cause = file.Error() != 0 ? file.Error() : EIO;
        return 0;
    }
    SaveOutput out(file.Descriptor());
    const bool written = WriteFields(out) && WriteData(out);
    // A note the file system does not keep is left out: the owner does without it.
    if (written && !fileNote_.empty())
        static_cast<void>(::fsetxattr(file.Descriptor(), kFileNoteAttribute,
                                      fileNote_.data(), fileNote_.size(), 0));
    if (written && hasFileStamp_) {
        // After the last write, which would set the time again; the rename keeps it. A file
        // system that refuses it still gets the table: a file whose stamp is its save's time is
        // better than none.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(fileStamp_), 0}};
        static_cast<void>(::futimens(file.Descriptor(), times));
    }
    if (!file.Commit(written)) {
        cause = !written && out.Error() != 0 ? out.Error() : file.Error();
        if (cause == 0) cause = EIO;
        return 0;
    }
    dirty_.store(0, std::memory_order_relaxed);
    return 1;
}

int64_t TableFileSlotCount(std::u16string_view path) {
    LoadMapping file;
    if (file.Open(PathBytes(path)) != LoadMapping::Result::Ok) return -1;
    std::vector<FieldDef> fields;
    int64_t dataStart = 0;
    if (!序列化::加载字段(file.data(), file.size(), fields, dataStart, nullptr) ||
        dataStart + 4 > file.size())
        return -1;
    int32_t slots = 0;
    std::memcpy(&slots, file.data() + dataStart, sizeof slots);
    return slots < 0 ? -1 : slots;
}

int32_t MemTable::LoadFile(std::u16string_view path, std::u16string* error,
                           TableLoadStatus* status,
                           std::span<const std::u16string_view> narrowFields) {
    TableLoadStatus ignored;
    TableLoadStatus& outcome = status ? *status : ignored;
    const std::u16string path16(path);
    LoadMapping file;
    switch (file.Open(PathBytes(path))) {
        case LoadMapping::Result::Missing:
            outcome = TableLoadStatus::Missing;
            if (error) *error = kOpenFailed + path16;
            return 0;
        case LoadMapping::Result::Busy:
            outcome = TableLoadStatus::Busy;
            if (error) *error = kFileBusy + path16;
            return 0;
        case LoadMapping::Result::OpenFailed:
            outcome = TableLoadStatus::Unreadable;
            if (error) *error = kOpenFailed + path16;
            return 0;
        case LoadMapping::Result::Empty:
            outcome = TableLoadStatus::Damaged;
            if (error) *error = kOpenFailed + path16;
            return 0;
        case LoadMapping::Result::MapFailed:
            outcome = TableLoadStatus::Unreadable;
            if (error) *error = kMapFailed + path16;
            return 0;
        case LoadMapping::Result::Ok:
            break;
    }

    // From here on the table's old contents are gone: it no longer stands for any file it was
    // bound to before, and a failure leaves it unbound.
    outcome = TableLoadStatus::Damaged;
    path_.clear();
    autoSave_ = 0;
    MarkChanged();
    ReleaseAll();
    int64_t dataStart = 0;
    if (!序列化::加载字段(file.data(), file.size(), fields_, dataStart, error)) {
        ReleaseAll();
        return 0;
    }
    ComputeLayout();
    for (const FieldDef& def : fields_) {
        cellSizes_.push_back(CellSizeOf(def));
        columns_.emplace_back();
        charIndexes_.push_back(
            def.indexed && IsTextFieldType(def.type) ? std::make_unique<CharIndex>() : nullptr);
    }
    // Fields to be narrowed take their codes as they are read: no wide column is filled first.
    for (size_t field = 0; field < fields_.size(); ++field) {
        const FieldDef& def = fields_[field];
        if (!NarrowCells::Holds(def.type) || cellSizes_[field] != 8 ||
            std::find(narrowFields.begin(), narrowFields.end(), def.name) == narrowFields.end()) {
            continue;
        }
        if (narrow_.size() <= field) narrow_.resize(field + 1);
        narrow_[field] = std::make_unique<NarrowCells>();
        cellSizes_[field] = 4;
    }
    // A large file of the file index's shape is read on several threads; anything that way of
    // reading does not take (damage included) is read again by the validating reader.
    const bool parallel =
        ParallelTableLoad::Load(*this, file.descriptor(), file.size(), dataStart);
    if (!parallel) {
        Clear(false);
        if (!序列化::加载数据(*this, file.data(), file.size(), dataStart, error,
                              [&file](int64_t done) { file.Release(done); })) {
            ReleaseAll();
            return 0;
        }
    }
    // The indexes were fed while the values were stored. Only now is the table bound to the
    // file: a table that could not read it must never replace it with what it holds.
    path_ = path16;
    autoSave_ = 1;
    dirty_.store(0, std::memory_order_relaxed);
    loadedFileTime_ = file.modified();
    fileNote_ = ReadFileNote(file.descriptor());
    outcome = TableLoadStatus::Loaded;
    return 1;
}

int64_t LoadLockWait() {
    return g_loadLockWaitMs.load();
}

void SetLoadLockWait(int64_t milliseconds) {
    g_loadLockWaitMs.store(milliseconds);
}

}  // namespace tolvane
