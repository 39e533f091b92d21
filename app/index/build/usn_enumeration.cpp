#include "app/index/build/usn_enumeration.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

template <typename T>
T ReadLe(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);  // the layouts are little-endian, as is the host
    return value;
}

// Adds every record of one enumeration buffer (after its 8-byte header) to the map, querying the
// journal before each record. A journal that stops answering or a record that does not fit its
// buffer ends the enumeration of the volume.
bool CollectRecords(OpenedVolume& volume, const uint8_t* records, size_t remaining,
                    UsnJournalData& journal, UsnReferenceMap& map) {
    namespace r = usn_record;
    while (remaining > 0) {
        if (!volume.QueryJournal(journal)) return false;
        if (remaining < r::kFileName) return false;
        const uint32_t length = ReadLe<uint32_t>(records + r::kRecordLength);
        const uint16_t nameBytes = ReadLe<uint16_t>(records + r::kFileNameLength);
        // A zero or overlong length would loop or read past the buffer; a name must lie inside
        // its own record.
        if (length < r::kFileName || length > remaining || r::kFileName + nameBytes > length)
            return false;
        UsnFileEntry entry;
        entry.fileReference = ReadLe<uint64_t>(records + r::kFileReference);
        entry.parentReference = ReadLe<uint64_t>(records + r::kParentReference);
        entry.attributes = ReadLe<uint32_t>(records + r::kFileAttributes);
        entry.name.resize(nameBytes / 2);
        std::memcpy(entry.name.data(), records + r::kFileName, entry.name.size() * 2);
        entry.hasStat = volume.EntryStat(entry.fileReference, entry.stat);
        const uint64_t key = entry.fileReference;
        map.insert_or_assign(key, std::move(entry));
        records += length;
        remaining -= length;
    }
    return true;
}

}  // namespace

namespace {

// The path of the folder `folder`: rootText followed by the names from the top folder down to
// `folder` itself, joined with "/". The walk up stops at a reference that is not in the map, at
// the volume's root folder (its own parent), and at a reference in `passed`, which it extends.
std::u16string FolderPath(std::u16string_view rootText, const UsnReferenceMap& referenceMap,
                          uint64_t folder, std::vector<uint64_t> passed) {
    // Names are gathered leaf first and joined once at the end.
    std::vector<const std::u16string*> names;
    for (uint64_t key = folder;;) {
        const auto it = referenceMap.find(key);
        if (it == referenceMap.end() || it->second.parentReference == key) break;
        if (std::find(passed.begin(), passed.end(), key) != passed.end()) break;
        passed.push_back(key);
        names.push_back(&it->second.name);
        key = it->second.parentReference;
    }
    std::u16string text(rootText);
    for (auto n = names.rbegin(); n != names.rend(); ++n) {
        if (n != names.rbegin()) text += u'/';
        text += **n;
    }
    return text;
}

}  // namespace

std::u16string BuildUsnPath(std::u16string_view rootText, const UsnReferenceMap& referenceMap,
                            uint64_t fileReference) {
    const auto it = referenceMap.find(fileReference);
    if (it == referenceMap.end()) return std::u16string(rootText);
    return FolderPath(rootText, referenceMap, it->second.parentReference, {fileReference});
}

UsnVolumeReader::UsnVolumeReader(std::unique_ptr<VolumeDevice> device)
    : device_(device ? std::move(device) : MakeSystemVolumeDevice()) {}

int32_t UsnVolumeReader::RaiseVolumeEntry(std::u16string_view directoryPath,
                                          std::u16string_view name, uint32_t attributes,
                                          uint64_t fileReference, uint64_t parentReference,
                                          const VolumeEntryStat* stat) {
    return entryEvent_.Raise(directoryPath, name, attributes, fileReference, parentReference, stat);
}

int32_t UsnVolumeReader::EnumerateUsnVolume(std::string_view root) {
    if (root.empty() || device_->FileSystemName(root) != "NTFS") return 0;
    std::u16string rootText = Utf8ToUtf16(root);
    if (rootText.back() != u'/') rootText += u'/';

    std::unique_ptr<OpenedVolume> volume = device_->Open(root);
    if (!volume) return 0;
    if (!volume->CreateJournal(CreateUsnJournalData{})) return 0;
    UsnJournalData journal;
    if (!volume->QueryJournal(journal)) return 0;

    MftEnumData request;
    request.HighUsn = journal.NextUsn;
    std::vector<uint8_t> buffer(kUsnEnumBufferSize, 0);
    UsnReferenceMap map;
    uint32_t returned = 0;
    while (volume->EnumerateRecords(request, buffer, returned)) {
        // A call that hands back nothing more is the end of the table as well.
        if (returned > buffer.size()) return 0;
        if (returned <= kUsnEnumHeaderSize) break;
        const uint64_t next = ReadLe<uint64_t>(buffer.data());
        if (!CollectRecords(*volume, buffer.data() + kUsnEnumHeaderSize,
                            returned - kUsnEnumHeaderSize, journal, map))
            return 0;
        // The continuation must move on, or the same records would come back for ever.
        if (next <= request.StartFileReferenceNumber) return 0;
        request.StartFileReferenceNumber = next;
    }
    volume.reset();
    buffer = {};

    // The entries of one folder share its path, worked out once per folder.
    std::unordered_map<uint64_t, std::u16string> folderPaths;
    for (const auto& [reference, entry] : map) {
        // An entry that is its own parent is the root folder itself, which the build records
        // as the root; it is no entry of its own.
        if (entry.parentReference == reference) continue;
        auto [path, added] = folderPaths.try_emplace(entry.parentReference);
        if (added) path->second = FolderPath(rootText, map, entry.parentReference, {});
        RaiseVolumeEntry(path->second, entry.name, entry.attributes, reference,
                         entry.parentReference, entry.hasStat ? &entry.stat : nullptr);
    }
    return 1;
}

}  // namespace tolvane
