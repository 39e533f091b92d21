// Popup menus built from a list of entries (id, caption, flags, parent, icon). The menu opens at
// a screen position and returns at once; the chosen entry's id reaches the handler after the menu
// has closed. An entry whose id other entries name as their parent opens a sub-menu of them.
// Not thread-safe: UI thread only.
#pragma once

#include <QIcon>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace tolvane {

// Entry flags.
inline constexpr int32_t kMenuItemChecked = 2;
inline constexpr int32_t kMenuItemSeparator = 8;
inline constexpr int32_t kMenuItemDisabled = 16;

struct MenuEntry {
    MenuEntry() = default;
    MenuEntry(int32_t id, QString caption, int32_t flags = 0, int32_t parent = 0, QIcon icon = {})
        : id(id), caption(std::move(caption)), flags(flags), parent(parent), icon(std::move(icon)) {}

    int32_t id = 0;
    QString caption;
    int32_t flags = 0;
    int32_t parent = 0;  // 0: the menu itself; else the id of an entry before this one (an entry
                         // naming no earlier entry goes to the menu itself)
    QIcon icon;
};

// Opens the menu at `position` (screen coordinates) over `owner`, with rows at least
// `itemHeight` pixels high. Returns the menu widget, which deletes itself when it closes.
QWidget* PopupMenu(QWidget* owner, const QPoint& position, const std::vector<MenuEntry>& entries,
                   int itemHeight, std::function<void(int32_t id)> onChosen);

}  // namespace tolvane
