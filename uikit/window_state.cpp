#include "uikit/window_state.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace tolvane {

void SetKeepAbove(QWidget* window, bool above) {
    if (window == nullptr) return;
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, above);
    if (flags == window->windowFlags()) return;
    // QWidget::setWindowFlags would hide and re-create the window; the QWindow changes the
    // state of the existing one, and the widget is told without touching the window system.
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

}  // namespace tolvane
