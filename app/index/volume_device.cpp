/*
 * Supplies the system volume device: it names no file system and opens no volume, so a check for
 * NTFS through it fails.
 */
#include "app/index/volume_device.h"

namespace tolvane {
namespace {

class NoNtfsVolumeDevice final : public VolumeDevice {
  public:
    std::string FileSystemName(std::string_view) override { return {}; }
    std::unique_ptr<OpenedVolume> Open(std::string_view) override { return nullptr; }
};

}  // namespace

std::unique_ptr<VolumeDevice> MakeSystemVolumeDevice() {
    return std::make_unique<NoNtfsVolumeDevice>();
}

}  // namespace tolvane
