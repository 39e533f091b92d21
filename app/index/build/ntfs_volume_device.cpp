#include "app/index/build/ntfs_volume_device.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/ntfs_format.h"
#include "platform/ntfs_mounts.h"

namespace tolvane {
namespace {

// Serves the entries read when the volume was opened as enumeration buffers: records in
// ascending record number, continuing from the record number the request names.
class OpenedNtfsVolume final : public OpenedVolume {
  public:
    explicit OpenedNtfsVolume(std::vector<NtfsEntry> entries) : entries_(std::move(entries)) {}

    // The table is read as it is; no journal is created and nothing is written to the volume.
    bool CreateJournal(const CreateUsnJournalData&) override { return true; }

    bool QueryJournal(UsnJournalData& out) override {
        out = UsnJournalData{};
        return true;
    }

    bool EnumerateRecords(const MftEnumData& request, std::span<uint8_t> out,
                          uint32_t& bytesReturned) override {
        namespace r = usn_record;
        const uint64_t start = request.StartFileReferenceNumber;
        auto it = FirstFrom(start);
        if (it == entries_.end() || out.size() < kUsnEnumHeaderSize) return false;
        size_t used = kUsnEnumHeaderSize;
        uint64_t next = start;
        for (; it != entries_.end(); ++it) {
            const size_t name_bytes = it->name.size() * 2;
            const size_t length = (r::kFileName + name_bytes + 7) / 8 * 8;
            if (length > out.size() - used) break;
            uint8_t* rec = out.data() + used;
            std::memset(rec, 0, length);
            Put(rec + r::kRecordLength, static_cast<uint32_t>(length));
            Put(rec + r::kMajorVersion, uint16_t(2));
            Put(rec + r::kFileReference, it->file_reference);
            Put(rec + r::kParentReference, it->parent_reference);
            Put(rec + r::kFileAttributes, it->attributes);
            Put(rec + r::kFileNameLength, static_cast<uint16_t>(name_bytes));
            Put(rec + r::kFileNameOffset, static_cast<uint16_t>(r::kFileName));
            std::memcpy(rec + r::kFileName, it->name.data(), name_bytes);
            used += length;
            next = (it->file_reference & ntfs::kRecordNumberMask) + 1;
        }
        if (used == kUsnEnumHeaderSize) return false;  // not even one record fits
        Put(out.data(), next);
        bytesReturned = static_cast<uint32_t>(used);
        return true;
    }

    // Sizes and times come from the records read at opening; a link's (whose stat shows the
    // link, not its data) is left to the mount.
    bool EntryStat(uint64_t fileReference, VolumeEntryStat& out) override {
        // Entries are asked for in the order they were served, so the next one is tried first.
        auto it = entries_.cbegin() + static_cast<ptrdiff_t>(std::min(next_, entries_.size()));
        if (it == entries_.end() || it->file_reference != fileReference)
            it = FirstFrom(fileReference & ntfs::kRecordNumberMask);
        if (it == entries_.end() || it->file_reference != fileReference) return false;
        next_ = static_cast<size_t>(it - entries_.cbegin()) + 1;
        if (!it->stat_known) return false;
        const NtfsUnixTime time = NtfsTimeToUnix(it->last_write);
        out.size = it->size;
        out.mtimeSeconds = time.seconds;
        out.mtimeNanoseconds = time.nanoseconds;
        return true;
    }

  private:
    // The first entry whose record number is `number` or above.
    std::vector<NtfsEntry>::const_iterator FirstFrom(uint64_t number) const {
        return std::lower_bound(entries_.begin(), entries_.end(), number,
                                [](const NtfsEntry& e, uint64_t n) {
                                    return (e.file_reference & ntfs::kRecordNumberMask) < n;
                                });
    }

    template <typename T>
    static void Put(uint8_t* p, T value) {
        std::memcpy(p, &value, sizeof value);  // the layouts are little-endian, as is the host
    }

    std::vector<NtfsEntry> entries_;
    size_t next_ = 0;  // the entry after the one EntryStat last found
};

class NtfsVolumeDevice final : public VolumeDevice {
  public:
    explicit NtfsVolumeDevice(NtfsDeviceAccess access) : access_(std::move(access)) {}

    std::string FileSystemName(std::string_view root) override {
        return DeviceOf(root).empty() ? std::string() : std::string("NTFS");
    }

    std::unique_ptr<OpenedVolume> Open(std::string_view root) override {
        const std::string device = DeviceOf(root);
        if (device.empty()) return nullptr;
        std::string error;
        std::unique_ptr<NtfsVolume> volume = NtfsVolume::Open(access_.open_device(device), &error);
        std::vector<NtfsEntry> entries;
        if (!volume || !volume->ReadEntries(&entries, &error)) return nullptr;
        return std::make_unique<OpenedNtfsVolume>(std::move(entries));
    }

  private:
    std::string DeviceOf(std::string_view root) {
        if (!access_.read_mount_table || !access_.open_device) return {};
        while (root.size() > 1 && root.back() == '/')
            root.remove_suffix(1);
        return FindNtfsDevice(access_.read_mount_table(), root, [this](const std::string& device) {
            std::unique_ptr<NtfsSource> source = access_.open_device(device);
            return source && HasNtfsBootSector(*source);
        });
    }

    NtfsDeviceAccess access_;
};

}  // namespace

NtfsDeviceAccess SystemNtfsDeviceAccess() {
    NtfsDeviceAccess access;
    access.read_mount_table = [] {
        std::ifstream in("/proc/self/mounts");
        std::ostringstream text;
        if (in) text << in.rdbuf();
        return text.str();
    };
    access.open_device = [](const std::string& device) {
        return OpenNtfsSourceFile(device, nullptr);
    };
    return access;
}

std::unique_ptr<VolumeDevice> MakeNtfsVolumeDevice(NtfsDeviceAccess access) {
    return std::make_unique<NtfsVolumeDevice>(std::move(access));
}

}  // namespace tolvane
