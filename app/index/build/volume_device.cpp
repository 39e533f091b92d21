/*
 * Returns the NTFS device from ntfs_volume_device.h as this machine's volume device.
 */
#include "app/index/build/volume_device.h"

#include "app/index/build/ntfs_volume_device.h"

namespace tolvane {

std::unique_ptr<VolumeDevice> MakeSystemVolumeDevice() {
    return MakeNtfsVolumeDevice();
}

}  // namespace tolvane
