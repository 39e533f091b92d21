#include "tabledb/table_file_parallel.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "tabledb/mem_table.h"
#include "tabledb/record_bytes.h"
#include "tabledb/table_file_format.h"
#include "tabledb/text_units.h"
#include "tabledb/fork_join_pool.h"
#include "tabledb/zeroed_buffer.h"

namespace tolvane {

using namespace record_bytes;
using namespace table_file;

namespace {

constexpr int64_t kDefaultThreshold = 4 << 20;
std::atomic<int64_t> g_threshold{kDefaultThreshold};
std::atomic<int64_t> g_loadsDone{0};

// No stretch is smaller than this. A thread reads one stretch at a time into a buffer of its
// own, so small stretches keep the memory a load holds at once small.
constexpr int64_t kLeastStretch = 4096;
constexpr int64_t kStretchesPerThread = 64;
// Bytes read where a stretch is to begin, to find a record start in: many times what a record of
// any ordinary name takes (a start not found there just leaves the stretch to its neighbour).
constexpr int64_t kStartWindow = 16 * 1024;
// Zero bytes after the bytes read, for the vectorised reads that look a few bytes ahead.
constexpr size_t kReadSlack = 64;

constexpr char16_t kHashField[] = u"名称哈希值";

// What pass 1 notes of a slot for pass 2: an empty slot, or a record's text length in units
// with a flag for texts that are not plain ASCII.
constexpr uint32_t kEmptySlot = UINT32_MAX;
constexpr uint32_t kNotAscii = 1u << 31;

// A fixed-size value of a record: its field, where it lies (from the byte after the slot byte
// when it comes before the text, from the byte after the text's zero unit otherwise), its size.
struct FixedValue {
    int32_t field;
    int64_t at;
    int32_t size;
    uint8_t narrowType = 0;  // the field's type when its cells hold narrow codes, 0 otherwise
};

// A value of a narrowed field that no code holds: its cell stays 0 until the value gets its
// side entry, after the threads are done.
struct WideValue {
    int32_t id;
    int32_t field;
    uint64_t bits;
};

struct Layout {
    int32_t textField = -1;
    int64_t before = 0;  // bytes of the values before the text
    int64_t after = 0;   // bytes of the values after it
    std::vector<FixedValue> beforeText;
    std::vector<FixedValue> afterText;
    bool hashBefore = false;
    int64_t hashAt = 0;
};

// Where one record lies: its text (units before the zero unit) and the position after it.
struct RecordSpan {
    int64_t text;
    size_t units;
    bool ascii;
    int64_t next;
};

// The record whose (non-zero) slot byte is at p, with the checks of the validating reader:
// false when a value does not lie wholly inside the data.
inline bool ParseRecord(const Layout& l, const uint8_t* data, int64_t size, int64_t p,
                        RecordSpan& r) {
    const int64_t text = p + 1 + l.before;
    if (text > size) return false;
    bool ascii = true;
    const size_t units =
        text_units::ScanUnits(data + text, static_cast<size_t>((size - text) / 2), ascii);
    const int64_t end = text + 2 * static_cast<int64_t>(units);
    if (end + 2 > size) return false;
    r = {text, units, ascii, end + 2 + l.after};
    return r.next <= size;
}

// Whether a record starts at p of the bytes read: a record's slot byte, values that fit, the
// stored hash of the text equal to the text's, and a slot byte (or the end of the file, when
// the bytes reach it) after it. A record with an empty name is never taken: its hash is zero,
// and a run of zero numbers inside a record with a 1 byte before it reads as one.
bool IsRecordStart(const Layout& l, const uint8_t* data, int64_t size, bool atFileEnd,
                   int64_t p) {
    RecordSpan r;
    if (data[p] != kSlotRecord || !ParseRecord(l, data, size, p, r) || r.units == 0) return false;
    if (r.next < size ? data[r.next] > kSlotRecord : !atFileEnd) return false;
    const int64_t hashAt = l.hashBefore ? p + 1 + l.hashAt
                                        : r.text + 2 * static_cast<int64_t>(r.units) + 2 + l.hashAt;
    const auto crc =
        static_cast<uint32_t>(r.units == 0 ? 0 : crc32_z(0, data + r.text, 2 * r.units));
    return Load<uint32_t>(data + hashAt) == crc;
}

// Reads the file's bytes [from, to) to `out`, which has room for them and kReadSlack bytes more,
// followed by kReadSlack zero bytes. False when the file gives fewer.
bool ReadInto(int fd, int64_t from, int64_t to, uint8_t* out) {
    const auto length = static_cast<size_t>(to - from);
    std::memset(out + length, 0, kReadSlack);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out + done, length - done,
                                  static_cast<off_t>(from + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// ReadInto a buffer of at least `room` bytes (grown to that once, so that it is mapped and
// faulted in once however many stretches it takes), whose first `readRoom` bytes take the
// reads; false also when there is no memory. The buffers are mappings of their own, so that what
// a load read leaves nothing behind in the heap once they are gone; they are far smaller than a
// huge page and keep ordinary ones.
bool ReadAt(int fd, int64_t from, int64_t to, size_t room, size_t readRoom, ZeroedBuffer& out) {
    const bool fresh = out.Size() == 0;
    if (!out.Grow(std::max(room, static_cast<size_t>(to - from) + kReadSlack))) return false;
    // The reads write every page of their room: taken in one call, not page by page.
    if (fresh) out.FaultIn(0, readRoom);
    return ReadInto(fd, from, to, out.Data());
}

}  // namespace

int64_t ParallelLoadThreshold() {
    return g_threshold.load();
}

void SetParallelLoadThreshold(int64_t bytes) {
    g_threshold.store(bytes);
}

int64_t ParallelLoadsDone() {
    return g_loadsDone.load();
}

// The loader proper; a class so that it may reach the table's columns (a friend of MemTable).
//
// The data section is cut into stretches at record starts. Each stretch is taken by one thread,
// which reads it from the file into a buffer, walks it (pass 1: its slots, the length of every
// text, the bytes of its UTF-8 texts), publishes what it counted, waits until every stretch
// before it has done the same (they were handed out earlier, so they are under way), and then
// stores its slots at the ids and name places that follow from those counts (pass 2). The last
// stretch, which ends with the slot count rather than at a known place, is walked and stored in
// one go with every check. The file is read, not mapped: a load holds no more of it at once than
// one buffer per thread.
class ParallelTableLoadRun {
  public:
    ParallelTableLoadRun(MemTable& table, int fd, int64_t size)
        : table_(table), fd_(fd), size_(size) {}

    bool MakeLayout();
    bool Run(int64_t start);

  private:
    enum State : int8_t { kPending, kCounted, kFailed };

    struct Stretch {
        int64_t begin = 0;
        int64_t end = -1;  // where the next stretch begins; -1 for the last
        // Pass 1, read by later stretches once `state` says kCounted.
        int32_t slots = 0;
        uint64_t nameBytes = 0;  // UTF-8 bytes of its texts with their zero bytes
        std::atomic<int8_t> state{kPending};
        // Pass 2: its empty slots and its values no code holds, in id order, at these places of
        // emptySlots_ and wideValues_.
        uint64_t freeAt = 0;
        uint64_t freeCount = 0;
        uint64_t wideAt = 0;
        uint64_t wideCount = 0;
        uint64_t written = 0;  // name bytes written
        bool ok = true;
    };

    // The bytes of one stretch as read: positions count from the stretch's first byte.
    struct View {
        const uint8_t* data;
        int64_t size;
    };

    // What a read buffer holds beyond the bytes read, for the stretch it was read for: pass 1's
    // note per slot, pass 2's empty slots and values no code holds. Kept there, the threads
    // allocate nothing: a thread's first allocation sets up its allocator's heap (a few dozen
    // page faults) and its end walks it again.
    struct Scratch {
        uint32_t* notes;
        int32_t* free;
        WideValue* wide;
        uint64_t freeCount = 0;
        uint64_t wideCount = 0;
    };
    Scratch ScratchOf(ZeroedBuffer& buffer) const;

    // Takes stretch k through both passes.
    void Take(int32_t k);
    // Pass 1 of a stretch that ends where the next begins; `notes` gets a note per slot:
    // kEmptySlot, or a text's units | kNotAscii.
    bool Count(Stretch& s, const View& v, uint32_t* notes) const;
    // Pass 2: stores the stretch's slots from `firstId` on and its texts from `firstName` on.
    // The last stretch stores `lastSlots` slots, checking each as it goes.
    bool Store(Stretch& s, const View& v, Scratch& scratch, int32_t firstId, uint64_t firstName,
               int32_t lastSlots);
    void StoreFixed(const uint8_t* data, int64_t recordText, size_t units, int64_t slotAt,
                    int32_t id, Scratch& scratch);
    // A read buffer for one stretch, and its return once the stretch is stored.
    ZeroedBuffer TakeBuffer();
    void GiveBack(ZeroedBuffer buffer);

    MemTable& table_;
    int fd_;
    int64_t size_;
    std::mutex buffersLock_;
    std::vector<ZeroedBuffer> buffers_;  // read buffers not in use
    Layout layout_;
    int32_t count_ = 0;
    std::vector<Stretch> stretches_;
    size_t bufferBytes_ = 0;  // the read buffers' room for reads: the longest stretch, the slack
    // Where the scratch parts of a read buffer begin, and where the buffer ends.
    size_t notesAt_ = 0;
    size_t freeAt_ = 0;
    size_t wideAt_ = 0;
    size_t scratchEnd_ = 0;
    // Every stretch's empty slots and values no code holds, each stretch's together.
    ZeroedBuffer emptySlots_;
    ZeroedBuffer wideValues_;
    std::atomic<uint64_t> freeUsed_{0};
    std::atomic<uint64_t> wideUsed_{0};
    std::vector<uint8_t*> cells_;  // each field's column
    uint64_t* live_ = nullptr;
    char* names_ = nullptr;  // where the texts of this load go in the name area
    uint64_t namesRef_ = 0;  // the name-area reference of names_
};

bool ParallelTableLoadRun::MakeLayout() {
    const std::vector<FieldDef>& fields = table_.fields_;
    int32_t hashField = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(fields.size()); ++i) {
        const FieldDef& def = fields[static_cast<size_t>(i)];
        if (def.indexed != 0) return false;  // character indexes are fed by the ordinary store
        if (def.type == FieldTypeUtf8Text) {
            if (layout_.textField >= 0) return false;
            layout_.textField = i;
            continue;
        }
        // Fixed-size values only: they are copied as they are.
        if (def.type < FieldTypeInt8 || def.type > FieldTypeDouble) return false;
        const bool before = layout_.textField < 0;
        const uint8_t narrowType = table_.IsNarrow(i) ? def.type : 0;
        const FixedValue value{i, before ? layout_.before : layout_.after, def.size, narrowType};
        if (def.name == kHashField && def.type == FieldTypeInt32) {
            hashField = i;
            layout_.hashBefore = before;
            layout_.hashAt = value.at;
        }
        (before ? layout_.beforeText : layout_.afterText).push_back(value);
        (before ? layout_.before : layout_.after) += def.size;
    }
    return layout_.textField >= 0 && hashField >= 0;
}

ParallelTableLoadRun::Scratch ParallelTableLoadRun::ScratchOf(ZeroedBuffer& buffer) const {
    uint8_t* data = buffer.Data();
    return {reinterpret_cast<uint32_t*>(data + notesAt_),
            reinterpret_cast<int32_t*>(data + freeAt_),
            reinterpret_cast<WideValue*>(data + wideAt_)};
}

bool ParallelTableLoadRun::Count(Stretch& s, const View& v, uint32_t* notes) const {
    int64_t pos = 0;
    while (pos < v.size) {
        if (s.slots == INT32_MAX) return false;
        ++s.slots;
        if (v.data[pos] == kSlotEmpty) {
            notes[s.slots - 1] = kEmptySlot;
            ++pos;
            continue;
        }
        RecordSpan r;
        if (!ParseRecord(layout_, v.data, v.size, pos, r)) return false;
        if (r.units > 0) {
            s.nameBytes += (r.ascii ? r.units : text_units::Utf8Length(v.data + r.text, r.units)) + 1;
        }
        notes[s.slots - 1] = static_cast<uint32_t>(r.units) | (r.ascii ? 0 : kNotAscii);
        pos = r.next;
    }
    return pos == v.size;
}

namespace {

// Copies one value into its cell: sizes of 1, 2, 4 and 8 bytes as single moves.
inline void CopyValue(uint8_t* column, int32_t id, const uint8_t* from, int32_t size) {
    uint8_t* to = column + static_cast<size_t>(id) * static_cast<size_t>(size);
    switch (size) {
        case 1: *to = *from; break;
        case 2: std::memcpy(to, from, 2); break;
        case 4: std::memcpy(to, from, 4); break;
        case 8: std::memcpy(to, from, 8); break;
        default: std::memcpy(to, from, static_cast<size_t>(size)); break;
    }
}

}  // namespace

void ParallelTableLoadRun::StoreFixed(const uint8_t* data, int64_t text, size_t units,
                                      int64_t slotAt, int32_t id, Scratch& scratch) {
    auto store = [&](const FixedValue& v, const uint8_t* from) {
        uint8_t* column = cells_[static_cast<size_t>(v.field)];
        if (v.narrowType == 0) {
            CopyValue(column, id, from, v.size);
            return;
        }
        const auto bits = Load<uint64_t>(from);
        uint32_t code = 0;
        if (!NarrowCells::Code(v.narrowType, bits, code))
            scratch.wide[scratch.wideCount++] = {id, v.field, bits};
        reinterpret_cast<uint32_t*>(column)[id] = code;
    };
    const uint8_t* before = data + slotAt + 1;
    for (const FixedValue& v : layout_.beforeText)
        store(v, before + v.at);
    const uint8_t* after = data + text + 2 * static_cast<int64_t>(units) + 2;
    for (const FixedValue& v : layout_.afterText)
        store(v, after + v.at);
}

bool ParallelTableLoadRun::Store(Stretch& s, const View& v, Scratch& scratch, int32_t firstId,
                                 uint64_t firstName, int32_t lastSlots) {
    const bool last = s.end < 0;
    const int32_t slots = last ? lastSlots : s.slots;
    // The texts of a stretch end where the next stretch's begin: a fast ASCII copy, which may
    // write a few bytes too many, is used only where they land in this stretch's own room.
    const uint64_t roomEnd = last ? UINT64_MAX : firstName + s.nameBytes;
    // The ASCII copy reads up to 14 bytes past a text, which must still be the record's.
    const bool fastCopy = layout_.after + 2 >= 16;
    auto* nameCells = reinterpret_cast<uint32_t*>(cells_[static_cast<size_t>(layout_.textField)]);
    uint64_t name = firstName;
    uint64_t word = 0;  // live bits of the 64 slots from wordBase, set together
    int32_t wordBase = firstId & ~63;
    auto flush = [&]() {
        if (word != 0) {
            std::atomic_ref<uint64_t>(live_[wordBase >> 6]).fetch_or(word, std::memory_order_relaxed);
        }
        word = 0;
    };
    int64_t pos = 0;
    for (int32_t k = 0; k < slots; ++k) {
        const int32_t id = firstId + k;
        RecordSpan r{};
        if (last) {
            if (pos >= v.size) return false;
            if (v.data[pos] != kSlotEmpty && !ParseRecord(layout_, v.data, v.size, pos, r)) {
                return false;
            }
        }
        const uint32_t noted = last ? (v.data[pos] == kSlotEmpty ? kEmptySlot
                                                                : static_cast<uint32_t>(r.units) |
                                                                      (r.ascii ? 0 : kNotAscii))
                                    : scratch.notes[k];
        if (noted == kEmptySlot) {
            scratch.free[scratch.freeCount++] = id;
            ++pos;
            continue;
        }
        const size_t units = noted & ~kNotAscii;
        const int64_t text = pos + 1 + layout_.before;
        if ((id & ~63) != wordBase) {
            flush();
            wordBase = id & ~63;
        }
        word |= uint64_t{1} << (id & 63);
        StoreFixed(v.data, text, units, pos, id, scratch);
        if (units > 0) {
            char* out = names_ + name;
            size_t length = units;
            if ((noted & kNotAscii) != 0) {
                length = text_units::WriteUtf8(v.data + text, units, out);
            } else if (fastCopy && name + units + 8 <= roomEnd) {
                text_units::WriteAsciiUnits(v.data + text, units, out);
            } else {
                text_units::WriteUtf8(v.data + text, units, out);
            }
            out[length] = 0;
            nameCells[id] = static_cast<uint32_t>(namesRef_ + name);
            name += length + 1;
        }
        pos = text + 2 * static_cast<int64_t>(units) + 2 + layout_.after;
    }
    flush();
    s.written = name - firstName;
    // Every stretch, the last included, ends exactly where its bytes end: bytes beyond the last
    // slot the count covers are damage.
    return pos == v.size && (last || s.written == s.nameBytes);
}

ZeroedBuffer ParallelTableLoadRun::TakeBuffer() {
    std::lock_guard hold(buffersLock_);
    if (buffers_.empty()) return {};
    ZeroedBuffer buffer = std::move(buffers_.back());
    buffers_.pop_back();
    return buffer;
}

void ParallelTableLoadRun::GiveBack(ZeroedBuffer buffer) {
    std::lock_guard hold(buffersLock_);
    buffers_.push_back(std::move(buffer));
}

void ParallelTableLoadRun::Take(int32_t k) {
    Stretch& s = stretches_[static_cast<size_t>(k)];
    const bool last = static_cast<size_t>(k) + 1 == stretches_.size();
    // Buffers go round the threads: as many are made as stretches are under way at once.
    ZeroedBuffer buffer = TakeBuffer();
    const int64_t end = last ? size_ : s.end;
    const bool read = ReadAt(fd_, s.begin, end, scratchEnd_, bufferBytes_, buffer);
    const View view{buffer.Data(), end - s.begin};
    Scratch scratch = read ? ScratchOf(buffer) : Scratch{};
    if (!last) {
        s.state.store(read && Count(s, view, scratch.notes) ? kCounted : kFailed);
        s.state.notify_all();
    }
    // The stretches before this one were handed out earlier: their counts come soon.
    int64_t firstId = 0;
    uint64_t firstName = 0;
    for (int32_t j = 0; j < k; ++j) {
        Stretch& before = stretches_[static_cast<size_t>(j)];
        before.state.wait(kPending);
        if (before.state.load() == kFailed) {
            s.ok = false;
            return;
        }
        firstId += before.slots;
        firstName += before.nameBytes;
    }
    if (!read || (!last && s.state.load() == kFailed) || firstId + (last ? 0 : s.slots) > count_) {
        s.ok = false;
    } else {
        s.ok = Store(s, view, scratch, static_cast<int32_t>(firstId), firstName,
                     last ? count_ - static_cast<int32_t>(firstId) : 0);
    }
    if (s.ok) {
        s.freeCount = scratch.freeCount;
        s.freeAt = freeUsed_.fetch_add(s.freeCount);
        std::memcpy(emptySlots_.Data() + s.freeAt * sizeof(int32_t), scratch.free,
                    s.freeCount * sizeof(int32_t));
        s.wideCount = scratch.wideCount;
        s.wideAt = wideUsed_.fetch_add(s.wideCount);
        std::memcpy(wideValues_.Data() + s.wideAt * sizeof(WideValue), scratch.wide,
                    s.wideCount * sizeof(WideValue));
    }
    GiveBack(std::move(buffer));
}

bool ParallelTableLoadRun::Run(int64_t start) {
    uint8_t countBytes[4 + kReadSlack];
    if (start + 4 > size_ || !ReadInto(fd_, start, start + 4, countBytes)) return false;
    count_ = Load<int32_t>(countBytes);
    const int64_t begin = start + 4;
    const int64_t span = size_ - begin;
    ForkJoinPool& pool = SharedWorkers();
    // Every slot takes a byte at least: a count the file cannot hold is left to the validating
    // reader, which says where the file ends.
    if (count_ < 1 || count_ > span || span < ParallelLoadThreshold() || pool.Width() < 2 ||
        !MakeLayout()) {
        return false;
    }

    // Where the stretches begin: the first record start at or after each nominal place.
    const int64_t stretch = std::max(kLeastStretch, span / (kStretchesPerThread * pool.Width()));
    const auto nominal = static_cast<int32_t>((span + stretch - 1) / stretch);
    if (nominal < 2) return false;
    std::vector<int64_t> found(static_cast<size_t>(nominal), -1);
    found[0] = begin;
    pool.Run(nominal - 1, [&](int32_t k) {
        const int64_t from = begin + (k + 1) * stretch;
        const int64_t to = std::min(size_, from + kStartWindow);
        // On the stack: a mapping of its own for each window would cost more than the search.
        uint8_t bytes[kStartWindow + kReadSlack];
        if (!ReadInto(fd_, from, to, bytes)) return;
        const int64_t read = to - from;
        for (int64_t p = 0; p < std::min(read, stretch); ++p) {
            if (IsRecordStart(layout_, bytes, read, to == size_, p)) {
                found[static_cast<size_t>(k + 1)] = from + p;
                break;
            }
        }
    });
    size_t starts = 0;
    for (const int64_t at : found)
        starts += at >= 0 ? 1 : 0;
    if (starts < 2) return false;
    stretches_ = std::vector<Stretch>(starts);
    size_t next = 0;
    for (const int64_t at : found) {
        if (at < 0) continue;
        if (next > 0) stretches_[next - 1].end = at;
        stretches_[next++].begin = at;
    }
    for (const Stretch& s : stretches_) {
        const int64_t length = (s.end < 0 ? size_ : s.end) - s.begin;
        bufferBytes_ = std::max(bufferBytes_, static_cast<size_t>(length) + kReadSlack);
    }

    // Room for every slot, and for texts of at most one and a half times their bytes in the file.
    if (!table_.ReserveForLoad(count_, static_cast<uint64_t>(span) / 2 * 3))
        return false;
    // Every cell of every slot is written below, so each column takes huge pages throughout.
    for (size_t f = 0; f < table_.columns_.size(); ++f) {
        ZeroedBuffer& column = table_.columns_[f];
        column.WillFill();
        cells_.push_back(column.Data());
    }
    live_ = reinterpret_cast<uint64_t*>(table_.live_.Data());
    names_ = table_.names_.WritableEnd();
    namesRef_ = table_.names_.Used();

    // A stretch of L bytes holds at most L slots, and at most L / (the shortest record) records,
    // each with a value no code holds in every narrowed field.
    const size_t longest = bufferBytes_ - kReadSlack;
    const auto shortest = static_cast<size_t>(1 + layout_.before + 2 + layout_.after);
    size_t narrowed = 0;
    for (const auto* values : {&layout_.beforeText, &layout_.afterText}) {
        for (const FixedValue& v : *values)
            narrowed += v.narrowType != 0 ? 1 : 0;
    }
    auto align = [](size_t at) { return (at + 15) / 16 * 16; };
    notesAt_ = align(bufferBytes_);
    freeAt_ = align(notesAt_ + (longest + 1) * sizeof(uint32_t));
    wideAt_ = align(freeAt_ + longest * sizeof(int32_t));
    scratchEnd_ = wideAt_ + narrowed * (longest / shortest + 1) * sizeof(WideValue);
    const auto records =
        std::min(static_cast<uint64_t>(count_), static_cast<uint64_t>(span) / shortest);
    // From a huge-page boundary: what the threads add there takes a fault per huge page.
    ZeroedBuffer* const spills[] = {&wideValues_, &emptySlots_};
    const size_t spillBytes[] = {static_cast<size_t>(narrowed * records) * sizeof(WideValue) + 1,
                                 static_cast<size_t>(count_) * sizeof(int32_t) + 1};
    if (!ZeroedBuffer::MapTogether(spills, spillBytes)) return false;
    // Given back by the threads without growing the list.
    buffers_.reserve(static_cast<size_t>(pool.Width()));

    pool.Run(static_cast<int32_t>(stretches_.size()), [&](int32_t k) { Take(k); });
    uint64_t written = 0;
    for (const Stretch& s : stretches_) {
        if (!s.ok) return false;
        written += s.written;
    }
    // The values no code holds get their side entries in id order, as the one-thread reader
    // gives them, in side lists grown once.
    const auto* wide = reinterpret_cast<const WideValue*>(wideValues_.Data());
    std::vector<size_t> wideCounts(table_.fields_.size());
    for (uint64_t k = 0; k < wideUsed_.load(); ++k)
        ++wideCounts[static_cast<size_t>(wide[k].field)];
    for (size_t f = 0; f < wideCounts.size(); ++f) {
        if (wideCounts[f] != 0) table_.narrow_[f]->ReserveSide(wideCounts[f]);
    }
    for (const Stretch& s : stretches_) {
        for (const WideValue& w : std::span(wide + s.wideAt, s.wideCount)) {
            auto* cell = reinterpret_cast<uint32_t*>(cells_[static_cast<size_t>(w.field)]) + w.id;
            const uint8_t type = table_.fields_[static_cast<size_t>(w.field)].type;
            if (!table_.narrow_[static_cast<size_t>(w.field)]->Store(*cell, type, w.bits))
                return false;
        }
    }
    table_.slotCount_ = count_;
    const auto* free = reinterpret_cast<const int32_t*>(emptySlots_.Data());
    for (const Stretch& s : stretches_) {
        const int32_t* first = free + s.freeAt;
        table_.freeIds_.insert(table_.freeIds_.end(), first, first + s.freeCount);
    }
    table_.names_.Commit(written);
    return true;
}

bool ParallelTableLoad::Load(MemTable& table, int fd, int64_t size, int64_t start) {
    ParallelTableLoadRun run(table, fd, size);
    if (!run.Run(start)) return false;
    g_loadsDone.fetch_add(1);
    return true;
}

}  // namespace tolvane
