#include "uikit/tray_icon.h"

#include <QSystemTrayIcon>

namespace tolvane {
namespace {

class SystemTrayIcon final : public TrayIcon {
  public:
    SystemTrayIcon() {
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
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
    }

    bool Add(const QIcon& icon, const QString& tip) override {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
        icon_.setIcon(icon);
        icon_.setToolTip(tip);
        icon_.show();
        return true;
    }

    void Remove() override { icon_.hide(); }

  private:
    QSystemTrayIcon icon_;
};

}  // namespace

std::unique_ptr<TrayIcon> CreateSystemTrayIcon() {
    return std::make_unique<SystemTrayIcon>();
}

}  // namespace tolvane
