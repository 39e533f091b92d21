#include "uikit/tray_icon.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <qguiapplication_platform.h>

// Xlib's declaration (its header's macros would clash with Qt's names).
extern "C" int XQueryExtension(Display* display, const char* name, int* opcode, int* event,
                               int* error);

namespace tolvane {
namespace {

// How often the tray is looked for where the window system does not say when one comes.
constexpr int kTrayLookMs = 2000;

// The major opcode of XInput on the program's display; -1 where there is none (or no X11).
int XInputOpcode() {
    auto* x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>()
                                : nullptr;
    if (x11 == nullptr || x11->display() == nullptr) return -1;
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(x11->display(), "XInputExtension", &opcode, &event, &error)) return -1;
    return opcode;
}

// Qt drops the mouse events of every window that a box of the program blocks, the tray icon's
// among them (on X11 it is an ordinary top-level window): the tray's menu, and with it the exit
// command, could not be reached while any box is open. This filter takes the presses on the
// icon's window while it is blocked and hands them on as Qt would have.
class BlockedTrayClicks final : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit BlockedTrayClicks(std::function<void(TrayEvent)> deliver)
        : deliver_(std::move(deliver)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~BlockedTrayClicks() override {
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    // The icon's window, once Qt made it (it may change when a tray comes).
    void Follow(QWidget* window) {
        if (window == window_) return;
        if (window_) window_->removeEventFilter(this);
        window_ = window;
        // A window made while a box is open was blocked before this filter could hear of it.
        blocked_ = QApplication::activeModalWidget() != nullptr;
        if (window_) window_->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            if (event->type() == QEvent::WindowBlocked) blocked_ = true;
            if (event->type() == QEvent::WindowUnblocked) blocked_ = false;
        }
        return false;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (!blocked_ || !window_ || type != "xcb_generic_event_t") return false;
        uint32_t window = 0;
        uint32_t button = 0;
        uint32_t time = 0;
        if (!ButtonPress(static_cast<const uint8_t*>(message), window, button, time) ||
            window != static_cast<uint32_t>(window_->winId()))
            return false;
        switch (button) {
            case 1: {
                const bool twice = lastLeftPress_ != 0 &&
                                   time - lastLeftPress_ <=
                                       static_cast<uint32_t>(QApplication::doubleClickInterval());
                lastLeftPress_ = twice ? 0 : time;
                deliver_(twice ? TrayEvent::DoubleClick : TrayEvent::Click);
                return true;
            }
            case 2:
                deliver_(TrayEvent::MiddleClick);
                return true;
            case 3:
                deliver_(TrayEvent::ContextMenu);
                return true;
            default:
                return false;
        }
    }

  private:
    // A press of a mouse button: the core event, or XInput 2's (which Qt asks for where the
    // server has it). Both keep the window, the button and the time in their first 32 bytes.
    bool ButtonPress(const uint8_t* event, uint32_t& window, uint32_t& button, uint32_t& time) {
        const uint8_t kind = event[0] & 0x7f;
        if (kind == XCB_BUTTON_PRESS) {
            const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
            window = press->event;
            button = press->detail;
            time = press->time;
            return true;
        }
        if (kind != XCB_GE_GENERIC || xinputOpcode_ < 0) return false;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != xinputOpcode_ || generic->event_type != kXIButtonPress)
            return false;
        // The XInput 2 device event: evtype, deviceid, time, detail, root, event, child.
        std::memcpy(&time, event + 12, 4);
        std::memcpy(&button, event + 16, 4);
        std::memcpy(&window, event + 24, 4);
        return true;
    }

    static constexpr uint16_t kXIButtonPress = 4;
    int xinputOpcode_ = XInputOpcode();
    std::function<void(TrayEvent)> deliver_;
    QPointer<QWidget> window_;
    bool blocked_ = false;
    uint32_t lastLeftPress_ = 0;
};

class SystemTrayIcon final : public QObject, public TrayIcon {
    Q_OBJECT

  public:
    SystemTrayIcon() {
        QObject::connect(&icon_, &QSystemTrayIcon::activated, this,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (!onEvent) return;
                             switch (reason) {
                                 case QSystemTrayIcon::Trigger:
                                     onEvent(TrayEvent::Click);
                                     break;
                                 case QSystemTrayIcon::DoubleClick:
                                     onEvent(TrayEvent::DoubleClick);
                                     break;
                                 case QSystemTrayIcon::Context:
                                     onEvent(TrayEvent::ContextMenu);
                                     break;
                                 case QSystemTrayIcon::MiddleClick:
                                     onEvent(TrayEvent::MiddleClick);
                                     break;
                                 default:
                                     break;
                             }
                         });
        QObject::connect(&look_, &QTimer::timeout, this, &SystemTrayIcon::TrayChanged);
    }

    bool Add(const QIcon& icon, const QString& tip) override {
        icon_.setIcon(icon);
        icon_.setToolTip(tip);
        wanted_ = true;
        FollowTheTray();
        shown_ = QSystemTrayIcon::isSystemTrayAvailable();
        if (shown_) Dock();
        return shown_;
    }

    bool DeliversDoubleClicks() const override { return doubleClicks_; }

    void Remove() override {
        wanted_ = false;
        shown_ = false;
        look_.stop();
        icon_.hide();
    }

  private slots:
    // A tray came or went. Looked at once the event is handled: Qt's own icon window, which
    // follows the same news, docks first where it exists.
    void TrayChanged() {
        QTimer::singleShot(0, this, [this] {
            if (!wanted_) return;
            const bool available = QSystemTrayIcon::isSystemTrayAvailable();
            if (available == shown_) return;
            shown_ = available;
            // An icon that never had a tray gets its window now; one that had a tray re-docks its
            // window by itself.
            if (available) Dock();
            if (onShownChanged) onShownChanged(available);
        });
    }

  private:
    void Dock() {
        icon_.show();
        // The icon's window (on X11; elsewhere the tray talks to the program otherwise) must
        // answer while a box of the program is open. Without one, Qt speaks to a
        // StatusNotifierItem host over D-Bus, which reports no double clicks.
        bool window = false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) {
                blockedClicks_.Follow(widget);
                window = true;
            }
        }
        doubleClicks_ = window;
    }

    // The X11 window system says when a tray comes or goes (a signal of its native interface,
    // which Qt's own icon window listens to as well); elsewhere the tray is looked for now and
    // then.
    void FollowTheTray() {
        if (following_) return;
        following_ = true;
        // The native interface is a QObject (its only base); its class is not public.
        auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
        if (native != nullptr &&
            native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0) {
            QObject::connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this,
                             SLOT(TrayChanged()));
            return;
        }
        look_.start(kTrayLookMs);
    }

    QSystemTrayIcon icon_;
    QTimer look_;
    BlockedTrayClicks blockedClicks_{[this](TrayEvent event) {
        if (onEvent) onEvent(event);
    }};
    bool wanted_ = false;       // between Add and Remove
    bool shown_ = false;        // in a tray now
    bool following_ = false;    // the tray's comings and goings are followed
    bool doubleClicks_ = true;  // the tray reports double clicks (it is no D-Bus host)
};

}  // namespace

std::unique_ptr<TrayIcon> CreateSystemTrayIcon() {
    return std::make_unique<SystemTrayIcon>();
}

}  // namespace tolvane

#include "tray_icon.moc"
