/*
 * Builds the right-click menu for the selected result rows and sends each chosen item to its
 * callback. ShowResultMenu first captures the selection, which also starts a new generation of
 * item ids and clears the callback map. It then adds the built-in file items, lets plug-ins add
 * theirs through DispatchContextMenu, and shows the menu. Each item id maps to a callback in
 * MenuCallbackMap, which RunMenuItem looks up once an item is chosen. A ResultMenu sits in a set
 * of live menus only while it exists, so a handle to a menu that is gone is refused.
 */
#include "app/ui/result_menu.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <mutex>
#include <set>

#include "app/core/query_globals.h"
#include "app/index/table/record_path.h"
#include "app/pluginhost/row_events.h"
#include "app/results/extra_rows.h"
#include "app/results/result_list.h"
#include "app/results/selected_rows.h"
#include "app/ui/file_actions.h"
#include "app/ui/notification_popup.h"
#include "platform/message_box.h"
#include "uikit/kit_text.h"

namespace tolvane {

// Shared by every menu of the current generation; it is emptied, and the ids restart, each time a
// selection is captured.
std::map<int32_t, MenuCallback> MenuCallbackMap;
int32_t NextMenuItemId = kMenuIdBase;

namespace {

// The menus being built now; a handle that is not among them is refused.
std::set<const ResultMenu*>& LiveMenus() {
    // A function-local static, so the set exists before the first menu registers itself in it.
    static std::set<const ResultMenu*> menus;
    return menus;
}

std::vector<CapturedRow>& Captured() {
    static std::vector<CapturedRow> rows;
    return rows;
}

QIcon IconOf(const uint8_t* bytes, int32_t length) {
    // A null pointer, a non-positive length or data that does not decode gives an empty icon, and
    // the item is added without one.
    if (bytes == nullptr || length <= 0) return {};
    QImage image;
    if (!image.loadFromData(bytes, length)) return {};
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace

ResultMenu::ResultMenu() {
    LiveMenus().insert(this);
}

ResultMenu::~ResultMenu() {
    LiveMenus().erase(this);
}

int32_t ResultMenuAddItem(void* menu, MenuCallback callback, int32_t parentId,
                          std::u16string_view text, int32_t flags, const uint8_t* icon,
                          int32_t iconLength) {
    auto* target = static_cast<ResultMenu*>(menu);
    // A null handle, or one to a menu not being built now, returns -1 and stores nothing.
    if (target == nullptr || LiveMenus().count(target) == 0) return -1;
    // Ids are pre-incremented, so the first item of a generation gets kMenuIdBase + 1.
    const int32_t id = ++NextMenuItemId;
    // An empty callback is stored too; RunMenuItem treats choosing such an item as an unknown
    // item.
    MenuCallbackMap[id] = std::move(callback);
    target->entries_.emplace_back(id, ToQString(text), flags, parentId, IconOf(icon, iconLength));
    return id;
}

int32_t ResultMenuAddItem(void* menu, void (*callback)(), int32_t parentId,
                          std::u16string_view text, int32_t flags, const uint8_t* icon,
                          int32_t iconLength) {
    MenuCallback action;
    // A null function pointer leaves the action empty instead of wrapping null.
    if (callback != nullptr) action = [callback] { callback(); };
    return ResultMenuAddItem(menu, std::move(action), parentId, text, flags, icon, iconLength);
}

std::u16string RowIdentity(int32_t id) {
    if (id >= 0) return GetRecordPath(id);
    ExtraRow row;
    // A missing extra row, or one marked removed, has no identity.
    if (GetExtraRow(ExtraRowIndex(id), row) == 0 || row.removed != 0) return {};
    // A plug-in row is known by its plug-in's mark and its key.
    return row.mark + u'\n' + row.key;
}

int32_t CaptureSelection(const std::vector<int32_t>& ids) {
    // The previous menu's callbacks are dropped here, so ids from an older menu no longer resolve.
    MenuCallbackMap.clear();
    NextMenuItemId = kMenuIdBase;
    std::vector<CapturedRow> rows;
    rows.reserve(ids.size());
    for (const int32_t id : ids) rows.push_back({id, RowIdentity(id)});
    SetSelectedRowIds(ids);
    Captured() = std::move(rows);
    // The count is returned so the caller can tell an empty selection (0) from a real one.
    return static_cast<int32_t>(ids.size());
}

const std::vector<CapturedRow>& CapturedSelection() {
    return Captured();
}

void ShowResultMenu(QWidget* window, const std::vector<int32_t>& selectedIds) {
    // With nothing selected, a popup explains this and no menu is built.
    if (CaptureSelection(selectedIds) == 0) {
        ShowNotificationPopup(window, true, u"未选择", u"至少需要选中一个对象之后,才能右键!", 4,
                              nullptr, u"", true, true);
        return;
    }
    ResultMenu menu;
    auto add = [&](int32_t parent, std::u16string_view caption, int32_t flags,
                   void (*action)(QWidget*)) {
        MenuCallback callback;
        // The window may be gone by the time a plug-in's late call chooses an item.
        if (action != nullptr) callback = [target = QPointer<QWidget>(window), action] {
            action(target.data());
        };
        return ResultMenuAddItem(&menu, std::move(callback), parent, caption, flags, nullptr, 0);
    };
    add(0, u"打开", 0, OpenSelectedFiles);
    add(0, u"定位目录", 0, LocateSelectedFiles);
    add(0, u"复制", 0, CopySelectedFiles);
    add(0, u"剪切", 0, CutSelectedFiles);
    add(0, u"删除", 0, DeleteSelectedFiles);
    // The parent item has no action; its id is the parentId of the three copy items below.
    const int32_t pathInfo = add(0, u"路径信息", 1, nullptr);
    add(pathInfo, u"复制文件名", 0, CopySelectedNames);
    add(pathInfo, u"复制文件路径", 0, CopySelectedPaths);
    add(pathInfo, u"复制目录路径", 0, CopySelectedDirectories);
    // Plug-ins add their items while the menu is still alive. When this function returns, the menu
    // leaves the live set and later additions are refused.
    DispatchContextMenu(QuerySerial.load(), &menu);
    if (MenuCallbackMap.empty()) {
        ShowNotificationPopup(window, true, u"无对应插件",
                              u"很抱歉,目前没有插件可以处理此文件!请到插件商城中下载插件!", 4,
                              nullptr, u"", true, true);
        return;
    }
    // The id the user chooses is passed on to RunMenuItem, which looks it up in the current map.
    PopupMenu(window, QCursor::pos(), menu.Entries(), 28, [](int32_t id) { RunMenuItem(id); });
}

void RunMenuItem(int32_t id) {
    const auto found = MenuCallbackMap.find(id);
    // An unknown id, or an item without a callback such as the path-info parent, shows a message
    // box instead.
    if (found == MenuCallbackMap.end() || !found->second) {
        ShowMessageBox(u"信息:", u"你点击的菜单不对啊?");
        return;
    }
    // A copy: the callback may start a new menu generation, which empties the map.
    const MenuCallback callback = found->second;
    callback();
}

}  // namespace tolvane
