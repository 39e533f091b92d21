#include "app/ui/desktop_hooks.h"

#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/ui/desktop_session.h"
#include "app/ui/middle_button.h"
#include "app/ui/notification_popup.h"
#include "app/ui/process_association.h"
#include "app/ui/search_window.h"
#include "platform/x11/class_registry.h"

namespace tolvane {
namespace {

// On Qt's Wayland platform there is no X11 desktop to reach: said once at start-up, on standard
// error and in the window, and the rest of the program works as usual. Where the session runs an
// X server beside it (XWayland), the platform was chosen (QT_QPA_PLATFORM) and can be unchosen.
void TellNoX11(SearchWindow& window) {
    const char* display = std::getenv("DISPLAY");
    const bool xwayland = display != nullptr && *display != '\0';
    if (xwayland) {
        std::fprintf(stderr,
                     "Tolvane: running on Qt's Wayland platform (QT_QPA_PLATFORM=%s), so the "
                     "middle button, the source program and pasting into other programs are not "
                     "available; this session has an X server (XWayland, DISPLAY=%s): start "
                     "Tolvane with QT_QPA_PLATFORM unset (or set to xcb) to have them.\n",
                     std::getenv("QT_QPA_PLATFORM") != nullptr ? std::getenv("QT_QPA_PLATFORM")
                                                                : "",
                     display);
    } else {
        std::fputs("Tolvane: this Wayland session has no X server (XWayland); the middle "
                   "button, the source program and pasting into other programs are not "
                   "available.\n",
                   stderr);
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [&window, xwayland] {
        if (window.MainWindow() == nullptr) return;
        ShowNotificationPopup(
            window.MainWindow(), true, u"鼠标中键不可用",
            xwayland ? u"程序以 Qt 的 Wayland 方式运行 (QT_QPA_PLATFORM=wayland): 鼠标中键呼出, 来源"
                       u"程序和粘贴到其他程序都不可用; 其余功能照常. 此会话有 X11 (XWayland): 去掉 "
                       u"QT_QPA_PLATFORM 再启动程序即可使用它们."
                     : u"此 Wayland 会话没有 X11 (XWayland): 鼠标中键呼出, 来源程序和粘贴到"
                       u"其他程序都不可用; 其余功能照常.",
            3, nullptr, u"", true, false);
    });
}

}  // namespace

void DesktopHooks::BuildProgramFileTypes(KeyValueTable& types) {
    tolvane::BuildProgramFileTypes(*OpenXdgClassRegistry(), types);
}

bool DesktopHooks::InstallMiddleButtonWatch(SearchWindow& window) {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QStringLiteral("wayland"))) {
        TellNoX11(window);
        return true;
    }
    // Other window systems than X11 (offscreen, for tests) have no desktop to watch.
    if (platform != QStringLiteral("xcb")) return true;
    std::shared_ptr<DesktopSession> session = OpenX11DesktopSession();
    if (!session) return false;
    InstallDesktopSession(session);
    return StartMiddleButtonWatch(window, std::move(session));
}

void DesktopHooks::RemoveMiddleButtonWatch() {
    // The session stays installed: plug-ins may still paste until they are unloaded.
    StopMiddleButtonWatch();
}

}  // namespace tolvane
