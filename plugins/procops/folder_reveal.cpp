#include "plugins/procops/folder_reveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QString>

#include "platform/paths.h"
#include "platform/text_codec.h"

namespace tolvane::procops {

namespace {

// How long a file manager may take to answer (it may have to start first) before the folder is
// opened instead.
constexpr int kShowItemsTimeoutMs = 5000;

QUrl UrlOf(const std::string& path) {
    return QUrl::fromEncoded(QByteArray::fromStdString(FileUrlOf(path)), QUrl::StrictMode);
}

bool AskFileManager(const QUrl& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The items, and no start-up notification id.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    return bus.call(call, QDBus::Block, kShowItemsTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

QUrl ItemUrl(std::u16string_view path) {
    return UrlOf(Utf16ToUtf8(path));
}

QUrl HoldingFolderUrl(std::u16string_view path) {
    return UrlOf(FolderOf(WithoutTrailingSlash(Utf16ToUtf8(path))));
}

bool ShowInFolder(std::u16string_view path) {
    if (AskFileManager(ItemUrl(path))) return true;
    return QDesktopServices::openUrl(HoldingFolderUrl(path));
}

}  // namespace tolvane::procops
