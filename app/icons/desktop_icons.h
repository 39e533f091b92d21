// The desktop's icons for the result rows and the plug-ins: the MIME type of a path picks a
// named icon of the icon theme (platform/icons). Kept apart from the engine so that what loads
// and searches a table (the engine, tolvane-index) does not link the image libraries.
//
// Thread-safe.
#pragma once

#include <memory>
#include <string_view>

#include "app/index/icon_cache.h"

namespace tolvane {

// The provider of the desktop (icon theme and MIME database); the same one for every caller.
std::shared_ptr<IconProvider> DesktopIconProvider();

// 取文件图标 with the desktop's provider.
ByteBuffer 取文件图标(std::u16string_view path);

}  // namespace tolvane
