// Test support: a volume device that serves synthetic enumeration buffers in the control
// records' layout and fails on the call a test chooses.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/index/build/volume_device.h"

namespace tolvane::testing {

struct FakeRecord {
    uint64_t reference;
    uint64_t parent;
    uint32_t attributes;
    std::u16string name;
};

// Appends one version-2 record, its length rounded up to 8 bytes as the real control does.
inline void AppendRecord(std::vector<uint8_t>& out, const FakeRecord& r) {
    namespace u = ::tolvane::usn_record;
    const size_t nameBytes = r.name.size() * 2;
    const size_t length = (u::kFileName + nameBytes + 7) / 8 * 8;
    const size_t at = out.size();
    out.resize(at + length, 0);
    uint8_t* p = out.data() + at;
    const uint32_t len32 = static_cast<uint32_t>(length);
    const uint16_t major = 2, nameLen = static_cast<uint16_t>(nameBytes), nameOffset = u::kFileName;
    std::memcpy(p + u::kRecordLength, &len32, 4);
    std::memcpy(p + u::kMajorVersion, &major, 2);
    std::memcpy(p + u::kFileReference, &r.reference, 8);
    std::memcpy(p + u::kParentReference, &r.parent, 8);
    std::memcpy(p + u::kFileAttributes, &r.attributes, 4);
    std::memcpy(p + u::kFileNameLength, &nameLen, 2);
    std::memcpy(p + u::kFileNameOffset, &nameOffset, 2);
    std::memcpy(p + u::kFileName, r.name.data(), nameBytes);
}

// What the fake volume serves and where it fails; counters show what the reader asked.
struct Script {
    std::string fileSystem = "NTFS";
    bool openFails = false;
    bool createFails = false;
    int queryFailsAt = -1;                           // the n-th journal query (0-based) fails
    std::vector<std::vector<uint8_t>> buffers = {};  // each with its 8-byte header
    std::map<uint64_t, VolumeEntryStat> stats = {};  // what EntryStat tells, by reference
    int opened = 0;
    int closed = 0;
    int queries = 0;
    std::vector<MftEnumData> requests = {};
};

class FakeVolume final : public OpenedVolume {
  public:
    explicit FakeVolume(Script& s) : s_(s) { ++s_.opened; }
    ~FakeVolume() override { ++s_.closed; }
    bool CreateJournal(const CreateUsnJournalData& request) override {
        return request == CreateUsnJournalData{} && !s_.createFails;
    }
    bool QueryJournal(UsnJournalData& out) override {
        if (s_.queries++ == s_.queryFailsAt) return false;
        out.NextUsn = 4242;
        return true;
    }
    bool EnumerateRecords(const MftEnumData& request, std::span<uint8_t> out,
                          uint32_t& bytesReturned) override {
        s_.requests.push_back(request);
        if (next_ >= s_.buffers.size()) return false;
        const auto& b = s_.buffers[next_++];
        std::memcpy(out.data(), b.data(), std::min(b.size(), out.size()));
        bytesReturned = static_cast<uint32_t>(b.size());
        return true;
    }
    bool EntryStat(uint64_t fileReference, VolumeEntryStat& out) override {
        const auto it = s_.stats.find(fileReference);
        if (it == s_.stats.end()) return false;
        out = it->second;
        return true;
    }

  private:
    Script& s_;
    size_t next_ = 0;
};

class FakeDevice final : public VolumeDevice {
  public:
    explicit FakeDevice(Script& s) : s_(s) {}
    std::string FileSystemName(std::string_view) override { return s_.fileSystem; }
    std::unique_ptr<OpenedVolume> Open(std::string_view) override {
        if (s_.openFails) return nullptr;
        return std::make_unique<FakeVolume>(s_);
    }

  private:
    Script& s_;
};

inline std::vector<uint8_t> Buffer(uint64_t next, const std::vector<FakeRecord>& records) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &next, 8);
    for (const auto& r : records)
        AppendRecord(b, r);
    return b;
}

}  // namespace tolvane::testing
