#include "plugins/procops/folder_reveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QString>
#include <QUrl>

namespace tolvane::procops {

namespace {

// How long a file manager may take to answer (it may have to start first) before the folder is
// opened instead.
constexpr int kShowItemsTimeoutMs = 5000;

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

bool ShowInFolder(std::u16string_view path) {
    const QString file = QString::fromUtf16(path.data(), static_cast<qsizetype>(path.size()));
    if (AskFileManager(QUrl::fromLocalFile(file))) return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

}  // namespace tolvane::procops
