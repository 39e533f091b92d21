/*
 * Looks up each image in the default icon theme, trying a list of names in order of preference,
 * and renders the file found at 48 pixels as PNG bytes. A name the theme lacks, or a render whose
 * status is not Ok, gives an empty buffer. The record-row set is built from five such lookups.
 */
#include "plugins/clipboard/clip_icons.h"

#include <string>
#include <vector>

#include "platform/icons/file_icon.h"
#include "platform/icons/icon_theme.h"

namespace tolvane::clipboard {
namespace {

constexpr int kIconSize = 48;

// The first of the names the theme has, as PNG bytes.
ByteBuffer ThemeIcon(const std::vector<std::string>& names) {
    const std::string file = IconTheme::Default().Find(names, kIconSize);
    if (file.empty()) return {};
    const FileIcon icon = RenderIconFile(file, kIconSize);
    if (icon.status != FileIconStatus::Ok) return {};
    return ByteBuffer(icon.png.begin(), icon.png.end());
}

}  // namespace

ByteBuffer PluginIconPng() { return ThemeIcon({"edit-paste", "edit-copy"}); }

ByteBuffer BackRowPng() { return ThemeIcon({"go-previous", "go-up"}); }

RecordRowIcons LoadRecordRowIcons() {
    return {ThemeIcon({"application-x-generic", "text-x-generic"}),
            ThemeIcon({"text-x-generic"}),
            ThemeIcon({"image-x-generic"}),
            ThemeIcon({"text-html", "text-x-generic"}),
            ThemeIcon({"folder", "inode-directory"})};
}

}  // namespace tolvane::clipboard
