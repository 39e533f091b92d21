// Opening a volume: the boot sector, and the runs of the master file table itself.
#include "platform/ntfs_volume.h"

#include <algorithm>
#include <bit>

#include "platform/ntfs_format.h"

namespace tolvane {

using namespace ntfs;

namespace {

// The attribute list of the table is small in practice; anything larger is damage.
constexpr uint64_t kMaxAttributeList = uint64_t(1) << 20;

}  // namespace

std::unique_ptr<NtfsVolume> NtfsVolume::Open(std::unique_ptr<NtfsSource> source,
                                             std::string* error) {
    if (!source) {
        Fail(error, "no volume");
        return nullptr;
    }
    // The constructor is private, so the volume is built with new rather than std::make_unique.
    std::unique_ptr<NtfsVolume> volume(new NtfsVolume(std::move(source)));
    // Order matters: LocateMft uses the cluster size, record size and table offset that
    // ReadBootSector sets. A failure in either returns null with *error already set, and the
    // half-built volume is dropped.
    if (!volume->ReadBootSector(error) || !volume->LocateMft(error)) return nullptr;
    return volume;
}

// A null `error` is allowed; the text is then discarded and only the false result remains.
bool NtfsVolume::Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool NtfsVolume::ReadBootSector(std::string* error) {
    // The signature is checked before any field is trusted, so a non-NTFS source fails here with
    // its own message.
    if (!HasNtfsBootSector(*source_)) return Fail(error, "not an NTFS volume");
    uint8_t boot[kBootSectorSize];
    if (!source_->ReadAt(0, boot)) return Fail(error, "cannot read the boot sector");

    // The sector size must be a power of two from 256 to 4096; every later size is checked against
    // it.
    const uint32_t sector = Le16(boot + kBootBytesPerSector);
    if (sector < 256 || sector > 4096 || !std::has_single_bit(sector))
        return Fail(error, "boot sector: bad sector size");
    const uint8_t spc = boot[kBootSectorsPerCluster];
    uint64_t cluster = 0;
    if (spc == 0) return Fail(error, "boot sector: bad cluster size");
    // A count up to 0x80 is sectors per cluster (8 with 512-byte sectors gives 4096). A larger
    // byte is a shift of 256 - spc: 0xF4 gives 1 << 12 = 4096. A shift above 21 leaves cluster at
    // 0, which the check below refuses.
    if (spc <= 0x80) {
        cluster = uint64_t(sector) * spc;
    } else if (256 - spc <= 21) {
        cluster = uint64_t(1) << (256 - spc);
    }
    // A cluster must be at least one sector, at most 2 MiB (2 << 20), and a power of two.
    if (cluster < sector || cluster > (uint64_t(2) << 20) || !std::has_single_bit(cluster))
        return Fail(error, "boot sector: bad cluster size");
    cluster_size_ = static_cast<uint32_t>(cluster);

    // The byte is signed. A positive value counts clusters per record. A value from -16 to -9 is a
    // shift: -10 gives 1 << 10 = 1024 bytes. Anything else leaves record at 0 and fails below.
    const int8_t per_record = static_cast<int8_t>(boot[kBootClustersPerRecord]);
    uint64_t record = 0;
    if (per_record > 0) {
        record = cluster * uint64_t(per_record);
    } else if (per_record >= -16 && per_record <= -9) {
        record = uint64_t(1) << -per_record;
    }
    // A record must hold at least one fixup stride and be at most 64 KiB. Being a power of two, it
    // splits into whole strides.
    if (record < kFixupStride || record > 65536 || !std::has_single_bit(record))
        return Fail(error, "boot sector: bad record size");
    record_size_ = static_cast<uint32_t>(record);

    const uint64_t sectors = Le64(boot + kBootTotalSectors);
    const uint64_t mft_cluster = Le64(boot + kBootMftCluster);
    // With sectors below 2^52 and a sector size of at most 2^12, the product below stays under
    // 2^64.
    if (sectors >= (uint64_t(1) << 52)) return Fail(error, "boot sector: bad volume size");
    const uint64_t volume_bytes = sectors * sector;
    // The file system must lie wholly in the source; a shorter image was cut off.
    if (volume_bytes > source_->Size()) return Fail(error, "the volume is truncated");
    // The table's first cluster must be an index below the volume's cluster count.
    if (mft_cluster >= volume_bytes / cluster_size_)
        return Fail(error, "boot sector: the master file table lies outside the volume");
    mft_offset_ = mft_cluster * cluster_size_;
    return true;
}

bool NtfsVolume::LocateMft(std::string* error) {
    // Record 0 is read directly at the boot sector's offset, because no runs are known yet to map
    // it. The magic, the in-use flag and the update-sequence fixups must all pass.
    std::vector<uint8_t> record(record_size_);
    if (!source_->ReadAt(mft_offset_, record))
        return Fail(error, "cannot read the master file table's own record");
    if (Le32(record.data()) != kRecordMagic ||
        !(Le16(record.data() + kRecordFlags) & kRecordInUse) || !ApplyFixups(record))
        return Fail(error, "the master file table's own record is damaged");

    bool found_data = false, damaged = false;
    uint64_t data_size = 0, initialized = 0;
    std::vector<DataRun> list_runs;
    uint64_t list_size = 0;
    std::vector<uint8_t> list;
    // Only the first piece of the unnamed data stream, at lowest VCN 0, gives the size and the
    // base runs. Returning false once damage is seen stops the walk early.
    const bool walked = ForEachAttribute(record, [&](const AttributeView& a) {
        if (a.type == kAttrData && a.name_length == 0 && a.non_resident &&
            Le64(a.bytes.data() + kAttrLowestVcn) == 0) {
            found_data = true;
            data_size = Le64(a.bytes.data() + kAttrDataSize);
            initialized = Le64(a.bytes.data() + kAttrInitializedSize);
            if (!DecodeDataRuns(a.bytes, &mft_runs_)) damaged = true;
        } else if (a.type == kAttrAttributeList) {
            // A resident list is copied as is. A non-resident one is only noted here and read
            // after the walk, through its own runs.
            if (!a.non_resident) {
                list.assign(a.value.begin(), a.value.end());
            } else {
                list_size = Le64(a.bytes.data() + kAttrDataSize);
                if (!DecodeDataRuns(a.bytes, &list_runs)) damaged = true;
            }
        }
        return !damaged;
    });
    if (!walked || damaged || !found_data)
        return Fail(error, "the master file table's own record is damaged");

    if (!list_runs.empty() || list_size > 0) {
        // Any list larger than 1 MiB is refused before the buffer is sized, so a damaged size
        // cannot force a huge allocation.
        if (list_size > kMaxAttributeList) return Fail(error, "the attribute list is damaged");
        list.resize(list_size);
        if (!ReadThroughRuns(list_runs, 0, list))
            return Fail(error, "cannot read the master file table's attribute list");
    }
    // This must follow the decoding of the base runs, since extension records are read through
    // mft_runs_.
    if (!list.empty() && !FollowMftAttributeList(list, error)) return false;

    // Only initialized bytes hold records. With 262144 bytes and 1024-byte records there are 256
    // records, and fewer than kFirstUserRecord is refused.
    const uint64_t table_bytes = std::min(data_size, initialized);
    record_count_ = table_bytes / record_size_;
    if (record_count_ < kFirstUserRecord || table_bytes > source_->Size())
        return Fail(error, "the master file table has a bad size");
    // Every cluster of the table must be stored somewhere: no hole, no gap at the end.
    const uint64_t clusters = (record_count_ * record_size_ + cluster_size_ - 1) / cluster_size_;
    int64_t covered = 0;
    // Runs must start at VCN 0, follow each other without gaps and have no negative LCN, up to the
    // cluster count. Runs wholly beyond it are ignored.
    for (const DataRun& run : mft_runs_) {
        if (run.vcn >= static_cast<int64_t>(clusters)) break;
        if (run.vcn != covered || run.lcn < 0)
            return Fail(error, "the master file table's runs are damaged");
        covered = run.vcn + run.length;
    }
    if (covered < static_cast<int64_t>(clusters))
        return Fail(error, "the master file table's runs are damaged");
    return true;
}

// When the table is so fragmented that its runs do not fit one record, its attribute list
// names further records, each holding the runs from some VCN on. Those records lie in the part
// of the table already mapped, so they are read in VCN order and their runs appended.
bool NtfsVolume::FollowMftAttributeList(std::span<const uint8_t> list, std::string* error) {
    // One unnamed-data entry of the list: the VCN where its piece starts and the record that holds
    // it.
    struct Extent {
        int64_t lowest_vcn;
        uint64_t record;
    };
    std::vector<Extent> extents;
    size_t pos = 0;
    // Entries are walked by their own length field. Trailing bytes shorter than one entry are
    // ignored.
    while (pos + kListEntryMin <= list.size()) {
        const uint8_t* e = list.data() + pos;
        const size_t length = Le16(e + kListLength);
        // A length below the minimum would stall or overlap the walk; one past the end would read
        // outside the list.
        if (length < kListEntryMin || length > list.size() - pos)
            return Fail(error, "the attribute list is damaged");
        // The mask drops the sequence number. Entries for record 0 are skipped, since its piece
        // was decoded from the base record already.
        const uint64_t record = Le64(e + kListRecord) & kRecordNumberMask;
        const int64_t lowest = static_cast<int64_t>(Le64(e + kListLowestVcn));
        if (Le32(e + kListType) == kAttrData && e[kListNameLength] == 0 && record != 0)
            extents.push_back({lowest, record});
        pos += length;
    }
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.lowest_vcn < b.lowest_vcn; });

    std::vector<uint8_t> record;
    for (const Extent& extent : extents) {
        // Each piece must begin exactly where the mapped runs end. A gap, an overlap or a second
        // entry at the same VCN fails the check below.
        const int64_t next_vcn =
            mft_runs_.empty() ? 0 : mft_runs_.back().vcn + mft_runs_.back().length;
        if (extent.lowest_vcn != next_vcn)
            return Fail(error, "the master file table's attribute list is damaged");
        // The extension record is read through the runs mapped so far, so its record must already
        // lie in that part of the table.
        if (!ReadMftRecord(extent.record, &record, error)) return false;
        // An extension of the table must name record 0 as its base record.
        if ((Le64(record.data() + kRecordBaseRecord) & kRecordNumberMask) != 0)
            return Fail(error, "the master file table's attribute list is damaged");
        bool found = false, damaged = false;
        // Only the data attribute whose lowest VCN matches this entry is decoded. Once found, the
        // walk stops.
        const bool walked = ForEachAttribute(record, [&](const AttributeView& a) {
            if (a.type == kAttrData && a.name_length == 0 && a.non_resident &&
                static_cast<int64_t>(Le64(a.bytes.data() + kAttrLowestVcn)) == extent.lowest_vcn) {
                found = true;
                damaged = !DecodeDataRuns(a.bytes, &mft_runs_);
                return false;
            }
            return true;
        });
        if (!walked || !found || damaged)
            return Fail(error, "the master file table's extension record is damaged");
    }
    return true;
}

bool NtfsVolume::ReadThroughRuns(const std::vector<DataRun>& runs, uint64_t offset,
                                 std::span<uint8_t> out) {
    // Each pass reads as much as one run holds from the current position. An empty `out` returns
    // true without reading.
    size_t done = 0;
    while (done < out.size()) {
        const uint64_t at = offset + done;
        const int64_t vcn = static_cast<int64_t>(at / cluster_size_);
        // Needs runs sorted by VCN. It finds the first run starting after vcn, and the step back
        // below gives the run that could contain it.
        auto it = std::upper_bound(runs.begin(), runs.end(), vcn,
                                   [](int64_t v, const DataRun& r) { return v < r.vcn; });
        if (it == runs.begin()) return false;
        --it;
        if (vcn >= it->vcn + it->length || it->lcn < 0) return false;  // unmapped or a hole
        // Refuses a run whose end, in bytes, would overflow 64 bits, so the physical offset below
        // cannot wrap.
        if (uint64_t(it->lcn + it->length) > UINT64_MAX / cluster_size_) return false;
        const uint64_t inner = at % cluster_size_;
        // With 4096-byte clusters, offset 10000 is VCN 2 and inner 1808. For a run at VCN 0,
        // length 3 and LCN 100, run_left is 4096 - 1808 = 2288 and physical is 102 * 4096 + 1808 =
        // 419600.
        const uint64_t run_left = uint64_t(it->vcn + it->length - vcn) * cluster_size_ - inner;
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(run_left, out.size() - done));
        const uint64_t physical = uint64_t(it->lcn + (vcn - it->vcn)) * cluster_size_ + inner;
        if (!source_->ReadAt(physical, out.subspan(done, piece))) return false;
        done += piece;
    }
    return true;
}

bool NtfsVolume::ReadMftRecord(uint64_t number, std::vector<uint8_t>* record, std::string* error) {
    record->resize(record_size_);
    // Capping the number at 2^40 keeps number * record_size (at most 2^16) far below 2^64. The
    // in-use flag is not checked here; callers decide what a free record means.
    if (number > (uint64_t(1) << 40) || !ReadThroughRuns(mft_runs_, number * record_size_, *record))
        return Fail(error, "cannot read record " + std::to_string(number));
    if (Le32(record->data()) != kRecordMagic || !ApplyFixups(*record))
        return Fail(error, "record " + std::to_string(number) + " is damaged");
    return true;
}

}  // namespace tolvane
