#include "plugins/procops/folder_reveal.h"

#include <QDesktopServices>
#include <QString>

#include "platform/paths.h"
#include "platform/text_codec.h"
#include "platform/x11/file_manager.h"

namespace tolvane::procops {

namespace {

// How long a file manager may take to answer (it may have to start first) before the folder is
// opened instead.
constexpr int kShowItemsTimeoutMs = 5000;

bool AskFileManager(const QUrl& file) {
    return ShowItemsInFileManager({file.toString(QUrl::FullyEncoded)}, kShowItemsTimeoutMs);
}

}  // namespace

QUrl ItemUrl(std::u16string_view path) {
    return LocalFileUrl(Utf16ToUtf8(path));
}

QUrl HoldingFolderUrl(std::u16string_view path) {
    return LocalFileUrl(FolderOf(WithoutTrailingSlash(Utf16ToUtf8(path))));
}

bool ShowInFolder(std::u16string_view path) {
    if (AskFileManager(ItemUrl(path))) return true;
    return QDesktopServices::openUrl(HoldingFolderUrl(path));
}

}  // namespace tolvane::procops
