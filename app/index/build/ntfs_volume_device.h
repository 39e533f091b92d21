// The volume device of this machine: a root mounted from an NTFS volume (ntfs3, or a FUSE block
// mount whose device carries the NTFS boot-sector signature) is enumerated by reading the
// volume's master file table straight from its block device, read-only. Reading the device
// needs root; anywhere it cannot be opened or read whole, Open gives null and the build walks
// the mounted folder instead.
//
// An entry's size and last-write time come from the same records (the unnamed data stream's size
// and the $STANDARD_INFORMATION time), so the build needs no stat per entry through the mount;
// only links, whose stat shows the link rather than its data, are left to a stat.
//
// The device may be used from any one thread at a time; an opened volume holds the volume's
// whole entry list, read when it was opened, and serves it in record order.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/index/build/volume_device.h"
#include "platform/ntfs_volume.h"

namespace tolvane {

struct NtfsDeviceAccess {
    // The text of the mount table, in the /proc/self/mounts form.
    std::function<std::string()> read_mount_table;
    // Opens a device read-only; null when it cannot be opened.
    std::function<std::unique_ptr<NtfsSource>(const std::string& device)> open_device;
};

// The access of this machine: /proc/self/mounts and the block devices it names.
NtfsDeviceAccess SystemNtfsDeviceAccess();

// A device over `access`. FileSystemName gives "NTFS" for a mount point of an NTFS volume and ""
// for anything else.
std::unique_ptr<VolumeDevice> MakeNtfsVolumeDevice(
    NtfsDeviceAccess access = SystemNtfsDeviceAccess());

}  // namespace tolvane
