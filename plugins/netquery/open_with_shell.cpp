/*
 * Opens a link in the desktop's browser after three checks in turn. The text is trimmed and parsed
 * tolerantly, then must be a valid http or https URL with a host. $BROWSER or an application for
 * that scheme must exist, and a running QGuiApplication must take the URL. Each failure sets a
 * message ending with the link as given.
 */
#include "plugins/netquery/open_with_shell.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QString>
#include <QUrl>
#include <cstdlib>

#include "platform/desktop_apps.h"

namespace tolvane {

bool OpenWithShell(std::u16string_view link, std::u16string& error) {
    const QString text = QString::fromUtf16(link.data(), static_cast<qsizetype>(link.size()));
    // TolerantMode turns a space into %20, and scheme() comes back lowercase, so "HTTPS" passes.
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        error = u"只能打开 http 或 https 链接: " + std::u16string(link);
        return false;
    }
    const char* browser = std::getenv("BROWSER");
    if ((browser == nullptr || *browser == '\0') &&
        !HasApplicationForTypes({"x-scheme-handler/" + scheme.toStdString()})) {
        error = u"没有可以打开网页链接的应用程序: " + std::u16string(link);
        return false;
    }
    if (QGuiApplication::instance() == nullptr || !QDesktopServices::openUrl(url)) {
        error = u"无法打开链接: " + std::u16string(link);
        return false;
    }
    error.clear();
    return true;
}

}  // namespace tolvane
