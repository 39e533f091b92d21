// The search window's menu bar and its commands: "通常" (设置 100, 搜索进程关联 101), "插件"
// (插件设置 201, 插件商城 202) and "帮助" (关于 301), drawn in the program's own look (a white
// body in a one-pixel grey frame, grey behind the item under the mouse).
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

class Application;

inline constexpr int32_t kMenuSettings = 100;
inline constexpr int32_t kMenuProcessAssociation = 101;
inline constexpr int32_t kMenuPluginSettings = 201;
inline constexpr int32_t kMenuPluginStore = 202;
inline constexpr int32_t kMenuAbout = 301;

// Fills app.MenuBar (nothing without one) with the three menus.
void BuildMenuBar(Application& app);

// A menu-bar command by its id; other ids do nothing.
void OnMenuCommand(Application& app, int32_t id);

// The text of the "关于" box: the quick-locate hint first.
std::u16string AboutText();

}  // namespace tolvane
