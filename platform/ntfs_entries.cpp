// Reading the entries: every FILE record of the table, in buffer-sized reads.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/ntfs_format.h"
#include "platform/ntfs_volume.h"

namespace tolvane {

using namespace ntfs;

namespace {

// How much a $FILE_NAME is worth as the entry's name: any long name beats the 8.3 alias. Among
// equals (the names of a file with several hard links) the one first in the order of UTF-16
// units wins, so the choice does not depend on where the names sit in the records.
enum NameRank : uint8_t { kNoName = 0, kDosAlias = 1, kLongName = 2 };

bool BetterName(NameRank rank, std::u16string_view name, NameRank than_rank,
                std::u16string_view than) {
    return rank != than_rank ? rank > than_rank : name < than;
}

// The unnamed data stream's size, from the attribute holding its first cluster (a resident
// value, or the first extent of a non-resident one; later extents may lie in other records).
struct DataFacts {
    bool found = false;
    bool resident = false;
    bool interix_link = false;  // a resident value that starts with the POSIX-layer link magic
    int64_t size = 0;
};

struct Collected {
    uint64_t record = 0;
    uint16_t sequence = 0;
    bool directory = false;
    bool has_standard = false;
    uint32_t attributes = 0;  // from $STANDARD_INFORMATION, else from the chosen name
    int64_t last_write = 0;   // from $STANDARD_INFORMATION
    DataFacts data;
    NameRank rank = kNoName;
    uint64_t parent = 0;
    std::u16string name;
};

// What an extension record holds for its base record: a name, the data stream's first extent.
struct ExtensionPart {
    uint64_t base_reference = 0;
    NameRank rank = kNoName;
    uint64_t parent = 0;
    uint32_t attributes = 0;
    std::u16string name;
    DataFacts data;
};

DataFacts ReadDataFacts(const AttributeView& a) {
    DataFacts d;
    if (!a.non_resident) {
        d.found = d.resident = true;
        d.size = static_cast<int64_t>(a.value.size());
        d.interix_link = a.value.size() >= kInterixLinkMagicSize &&
                         std::memcmp(a.value.data(), kInterixLinkMagic, kInterixLinkMagicSize) == 0;
    } else if (Le64(a.bytes.data() + kAttrLowestVcn) == 0) {
        d.found = true;
        d.size = static_cast<int64_t>(Le64(a.bytes.data() + kAttrDataSize));
    }
    return d;
}

// Reads the attributes of one fixed-up record into `c`. False when an attribute is damaged.
bool ParseRecord(std::span<const uint8_t> record, Collected* c) {
    bool damaged = false;
    const bool walked = ForEachAttribute(record, [&](const AttributeView& a) {
        if (a.type == kAttrData && a.name_length == 0) {
            const DataFacts d = ReadDataFacts(a);
            if (d.found) c->data = d;
            return true;
        }
        if (a.non_resident) return true;
        if (a.type == kAttrStandardInformation && a.value.size() >= kStdMinLength) {
            c->has_standard = true;
            c->attributes = Le32(a.value.data() + kStdFileAttributes);
            c->last_write = static_cast<int64_t>(Le64(a.value.data() + kStdLastWrite));
        } else if (a.type == kAttrFileName) {
            if (a.value.size() < kNameText) return !(damaged = true);
            const uint8_t* v = a.value.data();
            const size_t units = v[kNameLength];
            if (kNameText + units * 2 > a.value.size()) return !(damaged = true);
            const NameRank rank = v[kNameSpace] == kNamespaceDos ? kDosAlias : kLongName;
            if (rank < c->rank) return true;
            std::u16string name(units, u'\0');
            for (size_t i = 0; i < units; ++i)
                name[i] = char16_t(Le16(v + kNameText + i * 2));
            if (!BetterName(rank, name, c->rank, c->name)) return true;
            c->rank = rank;
            c->parent = Le64(v + kNameParent);
            if (!c->has_standard) c->attributes = Le32(v + kNameAttributes);
            c->name = std::move(name);
        }
        return true;
    });
    return walked && !damaged;
}

// Whether a stat through a mount shows the record's own size and time. A link shows itself (its
// target's length as its size), not its data: reparse points, and system files holding the
// POSIX-layer link magic. A non-resident system file small enough to be such a link is not
// looked into; it counts as one, so the caller asks the mount.
bool StatKnown(const Collected& c) {
    if (!c.has_standard || (c.attributes & kFileAttributeReparsePoint)) return false;
    if (c.directory) return true;
    if (!c.data.found || c.data.size < 0) return false;
    if (!(c.attributes & kFileAttributeSystem)) return true;
    if (c.data.resident) return !c.data.interix_link;
    return uint64_t(c.data.size) > kInterixLinkMaxSize;
}

uint32_t EntryAttributes(const Collected& c) {
    uint32_t a = c.attributes & ~kFileAttributeInternalBits;
    return c.directory ? (a | kFileAttributeDirectory) : (a & ~kFileAttributeDirectory);
}

// One stretch of the table, read and parsed on a thread of its own.
struct TablePart {
    uint64_t first = 0;  // record numbers [first, end)
    uint64_t end = 0;
    std::vector<Collected> collected;  // base records in use, ascending record numbers
    std::vector<ExtensionPart> extension_parts;
    bool root_seen = false;
    uint64_t root_reference = 0;
    bool failed = false;
    std::string error;
};

using TableReader = std::function<bool(uint64_t offset, std::span<uint8_t> out)>;

// Reads and parses the records of `part`, `per_read` records per read; stops at the first
// record that cannot be read or is damaged.
void ReadTablePart(TablePart& part, const TableReader& read, uint32_t record_size,
                   uint64_t per_read) {
    const auto fail = [&](std::string text) {
        part.failed = true;
        part.error = std::move(text);
    };
    // Room for the whole stretch up front, within reason: a table of millions of slots may be
    // mostly free.
    part.collected.reserve(std::min<uint64_t>(part.end - part.first, uint64_t(1) << 18));
    std::vector<uint8_t> buffer(std::min(per_read, part.end - part.first) * record_size);
    for (uint64_t first = part.first; first < part.end; first += per_read) {
        const uint64_t count = std::min(per_read, part.end - first);
        std::span<uint8_t> chunk(buffer.data(), count * record_size);
        if (!read(first * record_size, chunk)) {
            // Name the first record that cannot be read, whatever the size of the reads.
            uint64_t bad = first;
            while (bad + 1 < first + count &&
                   read(bad * record_size, chunk.subspan(0, record_size)))
                ++bad;
            return fail("cannot read the master file table from record " + std::to_string(bad) +
                        " on: the volume is truncated or unreadable");
        }
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t number = first + i;
            std::span<uint8_t> record = chunk.subspan(i * record_size, record_size);
            const uint32_t magic = Le32(record.data());
            if (magic == 0) continue;  // a slot never written
            const auto damaged = [&] { fail("record " + std::to_string(number) + " is damaged"); };
            if (magic != kRecordMagic) return damaged();
            const uint16_t flags = Le16(record.data() + kRecordFlags);
            if (!(flags & kRecordInUse)) continue;  // deleted
            if (!ApplyFixups(record)) return damaged();

            Collected c;
            c.record = number;
            c.sequence = Le16(record.data() + kRecordSequence);
            c.directory = (flags & kRecordIsDirectory) != 0;
            if (!ParseRecord(record, &c)) return damaged();
            // An extension record names its base record; the table's own extensions name
            // record 0, so the whole reference (with its sequence number) is what tells.
            const uint64_t base = Le64(record.data() + kRecordBaseRecord);
            if (base != 0) {
                if (c.rank != kNoName || c.data.found)
                    part.extension_parts.push_back(
                        {base, c.rank, c.parent, c.attributes, std::move(c.name), c.data});
                continue;
            }
            if (number == kRootRecord) {
                if (!c.directory) return damaged();
                part.root_seen = true;
                part.root_reference = number | (uint64_t(c.sequence) << kSequenceShift);
            }
            if (number < kFirstUserRecord) continue;  // metafiles
            part.collected.push_back(std::move(c));
        }
    }
}

// Reading a large table is split among threads: the copying out of the page cache and the
// parsing of each record take most of the time, and stretches of the table do not depend on
// each other.
constexpr unsigned kMaxReadThreads = 8;
constexpr uint64_t kRecordsPerThread = 16384;  // each thread gets milliseconds of work

}  // namespace

bool NtfsVolume::ReadEntries(std::vector<NtfsEntry>* out, std::string* error,
                             const NtfsReadOptions& options) {
    out->clear();
    const uint64_t per_read = std::max<uint64_t>(1, options.buffer_bytes / record_size_);
    const uint64_t automatic =
        std::min<uint64_t>(record_count_ / kRecordsPerThread,
                           std::min(std::thread::hardware_concurrency(), kMaxReadThreads));
    const uint64_t threads =
        std::clamp<uint64_t>(options.threads != 0 ? options.threads : automatic, 1,
                             std::max<uint64_t>(record_count_, 1));
    std::vector<TablePart> parts(threads);
    for (uint64_t i = 0; i < threads; ++i) {
        parts[i].first = record_count_ * i / threads;
        parts[i].end = record_count_ * (i + 1) / threads;
    }
    const TableReader read = [this](uint64_t offset, std::span<uint8_t> chunk) {
        return ReadThroughRuns(mft_runs_, offset, chunk);
    };
    {
        std::vector<std::jthread> workers;
        for (size_t i = 1; i < parts.size(); ++i) {
            try {
                workers.emplace_back(
                    [&, i] { ReadTablePart(parts[i], read, record_size_, per_read); });
            } catch (const std::system_error&) {
                ReadTablePart(parts[i], read, record_size_, per_read);  // no thread to be had
            }
        }
        ReadTablePart(parts[0], read, record_size_, per_read);
    }  // the workers are joined here

    // The first failure in table order is the one reported, as a single pass would find it.
    for (const TablePart& part : parts)
        if (part.failed) return Fail(error, part.error);
    std::vector<Collected> collected;
    std::vector<ExtensionPart> extension_parts;
    size_t total = 0;
    for (const TablePart& part : parts)
        total += part.collected.size();
    collected.reserve(total);
    bool root_seen = false;
    for (TablePart& part : parts) {
        if (part.root_seen) {
            root_seen = true;
            root_reference_ = part.root_reference;
        }
        collected.insert(collected.end(), std::make_move_iterator(part.collected.begin()),
                         std::make_move_iterator(part.collected.end()));
        extension_parts.insert(extension_parts.end(),
                               std::make_move_iterator(part.extension_parts.begin()),
                               std::make_move_iterator(part.extension_parts.end()));
    }
    if (!root_seen) return Fail(error, "the root folder's record is missing");

    const auto find = [&](uint64_t record) -> Collected* {
        auto it = std::lower_bound(collected.begin(), collected.end(), record,
                                   [](const Collected& c, uint64_t r) { return c.record < r; });
        return it != collected.end() && it->record == record ? &*it : nullptr;
    };

    // A name or the data stream kept in an extension record counts for its base record (a file
    // whose attributes overflowed one record), when the base record is still the same file.
    for (ExtensionPart& x : extension_parts) {
        Collected* c = find(x.base_reference & kRecordNumberMask);
        if (!c || c->sequence != (x.base_reference >> kSequenceShift)) continue;
        if (x.data.found) c->data = x.data;
        if (x.rank == kNoName || !BetterName(x.rank, x.name, c->rank, c->name)) continue;
        c->rank = x.rank;
        c->parent = x.parent;
        c->name = std::move(x.name);
        if (!c->has_standard) c->attributes = x.attributes;
    }

    // Drop what lies under a metafile other than the root ($Extend and its folders). The walk up
    // each parent chain is remembered per entry; a chain that leaves the table (a parent no
    // longer in use) or comes back on itself ends there and keeps its entries, as the
    // enumeration of the volume would deliver them.
    enum : uint8_t { kUnknown, kVisiting, kKeep, kDrop };
    std::vector<uint8_t> state(collected.size(), kUnknown);
    std::vector<size_t> chain;
    for (size_t i = 0; i < collected.size(); ++i) {
        chain.clear();
        size_t at = i;
        uint8_t verdict = kKeep;
        while (state[at] == kUnknown) {
            state[at] = kVisiting;
            chain.push_back(at);
            const uint64_t parent = collected[at].parent & kRecordNumberMask;
            if (parent == kRootRecord) break;
            if (parent < kFirstUserRecord) {
                verdict = kDrop;
                break;
            }
            // A parent slot reused by another file since is not this entry's folder.
            const Collected* p = find(parent);
            if (!p || p->sequence != (collected[at].parent >> kSequenceShift)) break;
            at = static_cast<size_t>(p - collected.data());
        }
        if (state[at] == kKeep || state[at] == kDrop) verdict = state[at];
        for (size_t j : chain)
            state[j] = verdict;
    }

    size_t kept = 0;
    for (size_t i = 0; i < collected.size(); ++i)
        kept += state[i] == kKeep && collected[i].rank != kNoName;
    out->reserve(kept);
    for (size_t i = 0; i < collected.size(); ++i) {
        Collected& c = collected[i];
        if (state[i] != kKeep || c.rank == kNoName) continue;
        NtfsEntry& e = out->emplace_back();
        e.file_reference = c.record | (uint64_t(c.sequence) << kSequenceShift);
        e.parent_reference = c.parent;
        e.attributes = EntryAttributes(c);
        e.name = std::move(c.name);
        e.stat_known = StatKnown(c);
        if (e.stat_known) {
            e.size = c.directory ? 0 : c.data.size;
            e.last_write = c.last_write;
        }
    }
    return true;
}

NtfsUnixTime NtfsTimeToUnix(int64_t ticks) {
    // Split before subtracting the epoch, so that no tick value can overflow.
    int64_t seconds = ticks / kTicksPerSecond;
    int64_t rest = ticks % kTicksPerSecond;
    if (rest < 0) {
        rest += kTicksPerSecond;
        --seconds;
    }
    return {seconds - kTicksTo1970 / kTicksPerSecond, static_cast<int32_t>(rest * 100)};
}

}  // namespace tolvane
