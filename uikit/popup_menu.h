// Popup menus built from a list of entries (id, caption, flags). The menu opens at a screen
// position and returns at once; the chosen entry's id reaches the handler after the menu has
// closed. Not thread-safe: UI thread only.
#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace tolvane {

// Entry flags.
inline constexpr int32_t kMenuItemDisabled = 16;

struct MenuEntry {
    int32_t id = 0;
    QString caption;
    int32_t flags = 0;
};

// Opens the menu at `position` (screen coordinates) over `owner`, with rows at least
// `itemHeight` pixels high. Returns the menu widget, which deletes itself when it closes.
QWidget* PopupMenu(QWidget* owner, const QPoint& position, const std::vector<MenuEntry>& entries,
                   int itemHeight, std::function<void(int32_t id)> onChosen);

}  // namespace tolvane
