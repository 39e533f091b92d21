#include "uikit/window_state.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <initializer_list>

// Xlib after Qt: its macros (Bool, Status, None...) would break Qt's headers.
#include "platform/x11/x11_window_states.h"

namespace tolvane {
namespace {

Display* X11Display() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}

// The window's own states, on the kit's connection. The window is never re-created, so the
// states stay with it.
void ChangeNetWmStates(Display* display, QWidget* window, bool add,
                       std::initializer_list<const char*> names) {
    x11::ChangeNetWmStates(display, static_cast<::Window>(window->winId()), add, names,
                           x11::kSourceApplication);
}

// The window manager drops a window's states when it is withdrawn: they are set again before
// each showing.
class SkipTaskbarOnShow final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        if (Display* display = X11Display()) {
            ChangeNetWmStates(display, static_cast<QWidget*>(watched), true,
                              {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
        }
        return false;
    }
};

// The screen the window is on, or, not shown yet, the one it will open on.
QScreen* ScreenOf(const QWidget& window) {
    if (window.isVisible() && window.screen() != nullptr) return window.screen();
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

void SetKeepAbove(QWidget* window, bool above) {
    if (window == nullptr) return;
    if (Display* display = X11Display()) {
        // Through the window manager: changing Qt's stays-on-top flag would make Qt create the
        // native window anew at its next showing, losing the states set on it.
        ChangeNetWmStates(display, window, above, {"_NET_WM_STATE_ABOVE"});
        return;
    }
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, above);
    if (flags == window->windowFlags()) return;
    // Elsewhere the QWindow changes the state of the existing window, and the widget is told
    // without touching the window system (QWidget::setWindowFlags would hide and re-create it).
    window->overrideWindowFlags(flags);
    if (QWindow* handle = window->windowHandle()) handle->setFlags(flags);
}

void SetTrayWindowStyle(QWidget* window) {
    if (window == nullptr) return;
    Qt::WindowFlags flags = window->windowFlags() | Qt::Tool | Qt::CustomizeWindowHint |
                            Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::WindowMaximizeButtonHint;
    flags.setFlag(Qt::WindowMinimizeButtonHint, false);
    window->setWindowFlags(flags);
    window->installEventFilter(new SkipTaskbarOnShow(window));
}

bool ForegroundIsOwnWindow() {
    return QApplication::activeWindow() != nullptr || QApplication::activePopupWidget() != nullptr ||
           QApplication::activeModalWidget() != nullptr;
}

void ShowAndActivate(QWidget* window) {
    if (window == nullptr) return;
    if (window->isMinimized()) {
        window->showNormal();
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
}

void ResizeWithinScreen(QWidget* window, QSize size) {
    if (window == nullptr) return;
    if (QScreen* screen = ScreenOf(*window))
        size = size.boundedTo(screen->availableGeometry().size());
    window->resize(size);
}

bool SizeMayBeTheUsers(const QWidget& window) {
    if (!window.isVisible()) return false;
    constexpr Qt::WindowStates kNotChosen =
        Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if ((window.windowState() & kNotChosen) != 0) return false;
    const QScreen* screen = window.screen();
    if (screen == nullptr) return true;
    const QSize area = screen->availableGeometry().size();
    const QSize frame = window.frameGeometry().size();
    return frame.width() < area.width() && frame.height() < area.height();
}

}  // namespace tolvane
