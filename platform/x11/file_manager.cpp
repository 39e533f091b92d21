#include "platform/x11/file_manager.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>

#include "platform/paths.h"

namespace tolvane {

QUrl LocalFileUrl(const std::string& path) {
    return QUrl::fromEncoded(QByteArray::fromStdString(FileUrlOf(path)), QUrl::StrictMode);
}

bool ShowItemsInFileManager(const QStringList& uris, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();  // no start-up notification id
    return bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace tolvane
