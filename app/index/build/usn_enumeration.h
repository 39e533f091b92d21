// Master-file-table enumeration: `UsnVolumeReader` lists every file and folder of one NTFS
// volume through a volume device (volume_device.h), works out each entry's folder path from the
// parent references, and hands the entries one by one to its entry handler.
//
// A reader is used by one thread at a time (the index build's). The handler runs synchronously
// on that thread, inside EnumerateUsnVolume. Success or failure is the return value alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/index/build/volume_device.h"
#include "util/event_slot.h"

namespace tolvane {

// One enumerated entry.
struct UsnFileEntry {
    uint64_t fileReference = 0;
    uint64_t parentReference = 0;
    uint32_t attributes = 0;  // the record's FileAttributes
    std::u16string name;
    bool hasStat = false;  // the device told `stat` (OpenedVolume::EntryStat)
    VolumeEntryStat stat;
};

// File reference -> entry, for the length of one enumeration.
using UsnReferenceMap = std::unordered_map<uint64_t, UsnFileEntry>;

// Handler of the entry event: (directoryPath, name, attributes, fileReference, parentReference,
// stat). directoryPath is the full path of the folder holding the entry: the root text
// ("/mnt/c/") for an entry of the root folder, "/mnt/c/A/B" (no final "/") for an entry of the
// folder A/B. stat is what a stat of the entry through the mount shows, where the device could
// tell it from the volume's records; null otherwise.
using VolumeEntryHandler = std::function<int32_t(std::u16string_view, std::u16string_view, uint32_t,
                                                 uint64_t, uint64_t, const VolumeEntryStat*)>;

// The folder path of the entry with `fileReference`: rootText followed by the names of its
// parent chain, joined with "/". The walk starts at the entry's parent (its own name is not
// part of the result) and stops at the first reference that is not in the map, at an entry that
// is its own parent (the volume's root folder), or at a reference already passed. The reader
// delivers every entry of a folder with the path of that folder, worked out once; only in a
// damaged table whose chain loops back to an entry can that differ from the entry's own walk.
std::u16string BuildUsnPath(std::u16string_view rootText, const UsnReferenceMap& referenceMap,
                            uint64_t fileReference);

class UsnVolumeReader {
  public:
    // Reads through `device`; null means the device of this machine.
    explicit UsnVolumeReader(std::unique_ptr<VolumeDevice> device = nullptr);
    UsnVolumeReader(const UsnVolumeReader&) = delete;
    UsnVolumeReader& operator=(const UsnVolumeReader&) = delete;

    // Binds (or, with an empty function, unbinds) the entry event; unbinding waits for a
    // delivery in progress.
    void SetEntryHandler(VolumeEntryHandler handler) { entryEvent_.Bind(std::move(handler)); }

    // Calls the bound handler and returns its result; 0 when none is bound.
    int32_t RaiseVolumeEntry(std::u16string_view directoryPath, std::u16string_view name,
                             uint32_t attributes, uint64_t fileReference, uint64_t parentReference,
                             const VolumeEntryStat* stat = nullptr);

    // Enumerates the volume mounted at `root` (a mount path, UTF-8). Returns 1 when the volume
    // was read and every entry was delivered (also when it held none), 0 when nothing was
    // delivered: not NTFS, the volume or its journal unavailable, the journal lost during the
    // read, or records that do not parse. Entries are delivered only after the whole table was
    // read, so a failure never delivers part of a volume.
    int32_t EnumerateUsnVolume(std::string_view root);

  private:
    std::unique_ptr<VolumeDevice> device_;
    EventSlot<std::u16string_view, std::u16string_view, uint32_t, uint64_t, uint64_t,
              const VolumeEntryStat*>
        entryEvent_;
};

}  // namespace tolvane
