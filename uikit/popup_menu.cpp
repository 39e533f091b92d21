#include "uikit/popup_menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <map>
#include <set>

namespace tolvane {

QWidget* PopupMenu(QWidget* owner, const QPoint& position, const std::vector<MenuEntry>& entries,
                   int itemHeight, std::function<void(int32_t id)> onChosen) {
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Styling the items replaces the platform's look of the item under the mouse as well: it is
    // given back here.
    menu->setStyleSheet(
        QStringLiteral("QMenu::item { min-height: %1px; padding: 0 24px 0 12px; }"
                       "QMenu::item:selected { background: palette(highlight);"
                       " color: palette(highlighted-text); }"
                       "QMenu::item:disabled { color: palette(mid); }")
            .arg(std::max(0, itemHeight - 4)));
    // Which entries open sub-menus: those an entry after them names as its parent.
    std::set<int32_t> seen;
    std::set<int32_t> isParent;
    for (const MenuEntry& entry : entries) {
        if (entry.parent != 0 && seen.count(entry.parent) != 0) isParent.insert(entry.parent);
        seen.insert(entry.id);
    }
    std::map<int32_t, QMenu*> subMenus;
    for (const MenuEntry& entry : entries) {
        const auto parent = subMenus.find(entry.parent);
        QMenu* into = entry.parent != 0 && parent != subMenus.end() ? parent->second : menu;
        if ((entry.flags & kMenuItemSeparator) != 0) {
            into->addSeparator();
            continue;
        }
        if (isParent.count(entry.id) != 0 && subMenus.count(entry.id) == 0) {
            QMenu* sub = into->addMenu(entry.icon, entry.caption);
            sub->setEnabled((entry.flags & kMenuItemDisabled) == 0);
            subMenus[entry.id] = sub;
            continue;
        }
        QAction* action = into->addAction(entry.icon, entry.caption);
        action->setEnabled((entry.flags & kMenuItemDisabled) == 0);
        if ((entry.flags & kMenuItemChecked) != 0) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        const int32_t id = entry.id;
        QObject::connect(action, &QAction::triggered, menu, [onChosen, id, menu] {
            // After the menu is gone, so the handler may open windows of its own.
            QMetaObject::invokeMethod(
                menu->parent() != nullptr ? menu->parent() : qApp, [onChosen, id] {
                    if (onChosen) onChosen(id);
                },
                Qt::QueuedConnection);
        });
    }
    menu->popup(position);
    return menu;
}

}  // namespace tolvane
