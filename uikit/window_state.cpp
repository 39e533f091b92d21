#include "uikit/window_state.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <initializer_list>
#include <vector>

// Xlib after Qt: its macros (Bool, Status, None...) would break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tolvane {
namespace {

Display* X11Display() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}

// Adds (or removes) window manager states of a window. A mapped window asks the window manager
// (an EWMH client message to the root window); on a window about to be mapped the states are
// written into its property, which Qt keeps when it maps the window. The window is never
// re-created, so the states stay with it.
void ChangeNetWmStates(Display* display, QWidget* window, bool add,
                       std::initializer_list<const char*> names) {
    const ::Window id = static_cast<::Window>(window->winId());
    const Atom property = XInternAtom(display, "_NET_WM_STATE", False);
    std::vector<Atom> states;
    for (const char* name : names)
        states.push_back(XInternAtom(display, name, False));

    XWindowAttributes attributes{};
    const bool mapped = XGetWindowAttributes(display, id, &attributes) != 0 &&
                        attributes.map_state != IsUnmapped;
    if (mapped) {
        for (const Atom state : states) {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = id;
            message.xclient.message_type = property;
            message.xclient.format = 32;
            message.xclient.data.l[0] = add ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
            message.xclient.data.l[1] = static_cast<long>(state);
            message.xclient.data.l[3] = 1;  // asked by a normal application
            XSendEvent(display, DefaultRootWindow(display), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &message);
        }
        XFlush(display);
        return;
    }
    std::vector<Atom> atoms;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, id, property, 0, 1024, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_ATOM && format == 32) {
            const auto* existing = reinterpret_cast<const Atom*>(data);
            atoms.assign(existing, existing + count);
        }
        XFree(data);
    }
    for (const Atom state : states) {
        const auto at = std::find(atoms.begin(), atoms.end(), state);
        if (add && at == atoms.end()) atoms.push_back(state);
        if (!add && at != atoms.end()) atoms.erase(at);
    }
    XChangeProperty(display, id, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
    XFlush(display);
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

}  // namespace tolvane
