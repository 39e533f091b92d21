// The search window's menu bar and its commands: "通常" (设置 100, 搜索进程关联 101), "插件"
// (插件设置 201, 插件商城 202) and "帮助" (关于 301), drawn in the program's own look (a white
// body in a one-pixel grey frame, grey behind the item under the mouse).
//
// UI thread only.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/key_value_document.h"

class QMenuBar;
class QWidget;

namespace tolvane {

inline constexpr int32_t kMenuSettings = 100;
inline constexpr int32_t kMenuProcessAssociation = 101;
inline constexpr int32_t kMenuPluginSettings = 201;
inline constexpr int32_t kMenuPluginStore = 202;
inline constexpr int32_t kMenuAbout = 301;

// Fills `bar` (nothing for null) with the three menus; choosing an item calls onCommand with its
// id.
void BuildMenuBar(QMenuBar* bar, std::function<void(int32_t id)> onCommand);

// What the commands work with.
struct MenuContext {
    QWidget* window;                          // the search window: parent of what they open
    QPointer<QWidget>& settingsWindow;        // the settings window while one is open
    const KeyValueTable& programFileTypes;    // the defaults of the process associations
    std::u16string_view programFolder;        // ends in "/"; the layouts are in its UI/
};

// A menu-bar command by its id; other ids do nothing.
void OnMenuCommand(int32_t id, const MenuContext& context);

// The text of the "关于" box: the quick-locate hint first.
std::u16string AboutText();

}  // namespace tolvane
