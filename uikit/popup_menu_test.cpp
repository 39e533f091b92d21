/*
 * Builds one menu from a flat entry list in which entries 3 and 4 name entry 2 as their parent. It
 * checks the captions of the top menu and the sub-menu, and the disabled and checked states. It
 * then triggers an inner action and waits for its id to reach the handler.
 */
#include "uikit/popup_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "uikit/kit_test_support.h"

namespace tolvane {
namespace {

TEST(PopupMenuTest, EntriesNamingAParentFormItsSubMenu) {
    TestApplication();
    std::vector<int32_t> chosen;
    auto* menu = qobject_cast<QMenu*>(PopupMenu(
        nullptr, QPoint(10, 10),
        {{1, QStringLiteral("a")},
         {2, QStringLiteral("group"), 1},  // flags it has for itself are kept
         {3, QStringLiteral("inner"), 0, 2},
         {4, QStringLiteral("off"), kMenuItemDisabled, 2},
         {5, QString(), kMenuItemSeparator},
         {6, QStringLiteral("checked"), kMenuItemChecked},
         {7, QStringLiteral("later parent"), 0, 8},  // names no earlier entry: the menu itself
         {8, QStringLiteral("b")}},
        28, [&](int32_t id) { chosen.push_back(id); }));
    ASSERT_NE(menu, nullptr);
    // Entry 7 names entry 8, which comes after it, so it stays in the top menu.
    EXPECT_EQ(MenuCaptions(menu), (QStringList{"a", "group", "-", "checked", "later parent", "b"}));
    const QMenu* group = menu->actions()[1]->menu();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(MenuCaptions(group), (QStringList{"inner", "off"}));
    EXPECT_FALSE(group->actions()[1]->isEnabled());
    // Index 3 counts the separator: a, group, separator, checked.
    EXPECT_TRUE(menu->actions()[3]->isChecked());

    group->actions()[0]->trigger();
    // The handler is reached through a queued call, so it runs only once events are processed.
    EXPECT_TRUE(WaitUntil([&] { return chosen == std::vector<int32_t>{3}; }));
    menu->close();
}

}  // namespace
}  // namespace tolvane
