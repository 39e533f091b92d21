// The volume device: what the master-file-table enumeration (usn_enumeration.h) needs from a
// volume, in the shape of the three change-journal controls it issues. A real device reads an
// NTFS volume; tests use a fake that serves synthetic buffers or fails on a chosen call.
//
// A device answers for any root; an opened volume is used by one thread at a time and is closed
// when it is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/index/build/usn_layout.h"

namespace tolvane {

// What a stat of an entry through the volume's mount shows, where a device can tell it from the
// volume's own records without asking the mount.
struct VolumeEntryStat {
    int64_t size = 0;          // the file's size; 0 for folders
    int64_t mtimeSeconds = 0;  // last change of the data, seconds since 1970 (rounded down)
    int32_t mtimeNanoseconds = 0;
    bool operator==(const VolumeEntryStat&) const = default;
};

// One opened volume. Not copyable; destroying it closes the volume.
class OpenedVolume {
  public:
    OpenedVolume() = default;
    OpenedVolume(const OpenedVolume&) = delete;
    OpenedVolume& operator=(const OpenedVolume&) = delete;
    virtual ~OpenedVolume() = default;

    // Makes sure the volume's change journal exists. False on failure.
    virtual bool CreateJournal(const CreateUsnJournalData& request) = 0;

    // Fills `out` with the journal's state. False on failure.
    virtual bool QueryJournal(UsnJournalData& out) = 0;

    // One enumeration call: fills `out` with the 8-byte reference to continue from followed by
    // whole version-2 records (usn_layout.h) of the entries from request.StartFileReferenceNumber
    // on, and sets `bytesReturned`. The reference to continue from must be greater than the
    // request's start. False when the table is exhausted or the call fails.
    // Devices deliver neither the volume's root directory nor its system metafiles.
    virtual bool EnumerateRecords(const MftEnumData& request, std::span<uint8_t> out,
                                  uint32_t& bytesReturned) = 0;

    // The size and time of an enumerated entry, as a stat through the mount would show them.
    // False when the device cannot tell them for this entry (the caller then asks the mount);
    // a device that only answers the journal controls never can.
    virtual bool EntryStat(uint64_t /*fileReference*/, VolumeEntryStat& /*out*/) { return false; }
};

class VolumeDevice {
  public:
    VolumeDevice() = default;
    VolumeDevice(const VolumeDevice&) = delete;
    VolumeDevice& operator=(const VolumeDevice&) = delete;
    virtual ~VolumeDevice() = default;

    // Name of the file system mounted at `root` (a mount path such as "/mnt/c"); "NTFS" marks a
    // volume that can be enumerated. Empty when it cannot be told.
    virtual std::string FileSystemName(std::string_view root) = 0;

    // Opens the volume mounted at `root` for enumeration; null when it cannot be opened.
    virtual std::unique_ptr<OpenedVolume> Open(std::string_view root) = 0;
};

// The device of this machine: NTFS roots are read from their block device's master file table
// (ntfs_volume_device.h); every other root reports no file-system name, so the build walks it.
std::unique_ptr<VolumeDevice> MakeSystemVolumeDevice();

}  // namespace tolvane
