/*
 * Supplies one shared desktop IconProvider backed by LoadFileIcon, and a 取文件图标 that uses it.
 */
#include "app/icons/desktop_icons.h"

#include "platform/icons/file_icon.h"

namespace tolvane {

namespace {

class DesktopProvider final : public IconProvider {
  public:
    FileIcon LoadIcon(const std::string& path) override { return LoadFileIcon(path); }
};

}  // namespace

std::shared_ptr<IconProvider> DesktopIconProvider() {
    // Built once on the first call; every later call returns this same instance.
    static const std::shared_ptr<IconProvider> provider = std::make_shared<DesktopProvider>();
    return provider;
}

ByteBuffer 取文件图标(std::u16string_view path) {
    return 取文件图标(*DesktopIconProvider(), path);
}

}  // namespace tolvane
