#include "uikit/popup_menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace tolvane {

QWidget* PopupMenu(QWidget* owner, const QPoint& position, const std::vector<MenuEntry>& entries,
                   int itemHeight, std::function<void(int32_t id)> onChosen) {
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding: 0 24px 0 12px; }")
                            .arg(std::max(0, itemHeight - 4)));
    for (const MenuEntry& entry : entries) {
        QAction* action = menu->addAction(entry.caption);
        action->setEnabled((entry.flags & kMenuItemDisabled) == 0);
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
