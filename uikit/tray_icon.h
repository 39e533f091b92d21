// The notification-area (tray) icon. TrayIcon is the interface the program talks to, so that
// its handlers can be tested with a fake; CreateSystemTrayIcon gives the desktop's one, on
// QSystemTrayIcon, which can show only where the desktop runs a tray host: the freedesktop
// system tray (an icon window docked in the panel), or, where a StatusNotifierWatcher is on the
// session bus, a StatusNotifierItem over D-Bus, whose hosts (KDE's panel, waybar, swaybar)
// report one kind of click only, never a double click. A tray host may come after the program (a panel started later at log-in) and may
// go and come again (a panel restarted): the icon follows it.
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

    // Puts the icon with its tip in the tray: at once where there is one, else as soon as one
    // appears, and again in a tray that takes the place of the one it was in. True when it is in
    // a tray now; later comings and goings are told through onShownChanged.
    virtual bool Add(const QIcon& icon, const QString& tip) = 0;
    // Takes the icon out of the tray for good (nothing when it is not there).
    virtual void Remove() = 0;
    // Whether the tray the icon is in reports double clicks; false for a StatusNotifierItem
    // host, whose single Click is then all the user can give.
    virtual bool DeliversDoubleClicks() const = 0;

    // Mouse actions on the icon. They reach the program also while one of its boxes is open
    // (the tray's exit command must stay reachable).
    std::function<void(TrayEvent event)> onEvent;
    // After Add: the icon came into a tray (true), or its tray went away (false).
    std::function<void(bool shown)> onShownChanged;
};

std::unique_ptr<TrayIcon> CreateSystemTrayIcon();

}  // namespace tolvane
