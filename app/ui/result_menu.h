// The result list's context menu: the rows it acts on, captured when it opens; its items, the
// window's own file actions first and then those that plug-ins add; and MenuCallbackMap, through
// which a chosen item finds what it does.
//
// Item ids: every right click starts again, so the first item of each menu is kMenuIdBase + 1;
// the window's nine items are always 2,000,000,001 to 2,000,000,009 and the first plug-in item
// 2,000,000,010. The tray menu (1-3) and the search box's menu (10-14) never meet these ids.
//
// Plug-ins get the menu being built as an opaque handle (the `menu` of ResultMenuAddItem) during
// the context-menu event and add items through it; a handle of a menu that is no longer being
// built is refused.
//
// UI thread only. SelectedRowIds (app/results/selected_rows.h) is replaced here, under its
// lock, for the plug-ins to read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/popup_menu.h"

class QWidget;

namespace tolvane {


using MenuCallback = std::function<void()>;

// Item id -> what choosing it does (may be empty), for every item added since the last right
// click.
extern std::map<int32_t, MenuCallback> MenuCallbackMap;
// The last item id handed out.
extern int32_t NextMenuItemId;
inline constexpr int32_t kMenuIdBase = 2000000000;

// One menu while it is being built: its items in the order added. Not copyable.
class ResultMenu {
  public:
    ResultMenu();
    ~ResultMenu();
    ResultMenu(const ResultMenu&) = delete;
    ResultMenu& operator=(const ResultMenu&) = delete;

    const std::vector<MenuEntry>& Entries() const { return entries_; }

  private:
    friend int32_t ResultMenuAddItem(void*, MenuCallback, int32_t, std::u16string_view, int32_t,
                                     const uint8_t*, int32_t);
    std::vector<MenuEntry> entries_;
};

// Adds an item to the menu `menu` names and returns its id; -1 (and no id used up) when `menu`
// is null or names no menu being built. parentId 0 puts the item into the menu itself, the id of
// an earlier item into that item's sub-menu. flags: 2 checked, 8 separator, 16 disabled. icon:
// the bytes of an image file (PNG, SVG, ...) or null; a length of 0 or less gives no icon.
int32_t ResultMenuAddItem(void* menu, MenuCallback callback, int32_t parentId,
                          std::u16string_view text, int32_t flags, const uint8_t* icon,
                          int32_t iconLength);
// The same for a plug-in's callback, a plain function (null: an item without an action).
int32_t ResultMenuAddItem(void* menu, void (*callback)(), int32_t parentId,
                          std::u16string_view text, int32_t flags, const uint8_t* icon,
                          int32_t iconLength);

// A row the menu acts on, as it was when the menu opened: its result id and what that id named
// then (a file record's full path, a plug-in row's mark and key). An action leaves a row alone
// once its id names something else.
struct CapturedRow {
    int32_t id = 0;
    std::u16string identity;
};

// What an id names now, in the form CapturedRow keeps.
std::u16string RowIdentity(int32_t id);
inline bool StillNames(const CapturedRow& row) {
    return RowIdentity(row.id) == row.identity;
}

// Starts a new menu generation (MenuCallbackMap emptied, ids restarted) and captures the items
// selected in the list, as they were selected (SearchWindow::SelectedIds: a row that moved or went
// since is never taken for its neighbour); returns how many.
int32_t CaptureSelection(const std::vector<int32_t>& selectedIds);
// The rows the last CaptureSelection captured, in list order.
const std::vector<CapturedRow>& CapturedSelection();

// The right button was released over the result list: the menu for the selected items, over the
// search window `window`, or the notice that nothing is selected. A chosen item runs RunMenuItem.
void ShowResultMenu(QWidget* window, const std::vector<int32_t>& selectedIds);

// A chosen item of the result menu (or any other popup id that is not the tray's or the search
// box's): runs its callback, or says that the item does nothing.
void RunMenuItem(int32_t id);

}  // namespace tolvane
