// The notification-area (tray) icon. TrayIcon is the interface the program talks to, so that
// its handlers can be tested with a fake; CreateSystemTrayIcon gives the desktop's one, on
// QSystemTrayIcon (the freedesktop tray protocol), which exists only where the desktop runs a
// tray host.
//
// Not thread-safe: UI thread only. Not copyable.
#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <memory>

namespace tolvane {

enum class TrayEvent { Click, DoubleClick, ContextMenu, MiddleClick };

class TrayIcon {
  public:
    TrayIcon() = default;
    virtual ~TrayIcon() = default;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Shows the icon with its tip; false when the desktop has no tray to show it in.
    virtual bool Add(const QIcon& icon, const QString& tip) = 0;
    // Takes the icon out of the tray (nothing when it is not there).
    virtual void Remove() = 0;

    // Mouse actions on the icon.
    std::function<void(TrayEvent event)> onEvent;
};

std::unique_ptr<TrayIcon> CreateSystemTrayIcon();

}  // namespace tolvane
