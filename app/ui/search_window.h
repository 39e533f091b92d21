// SearchWindow: the program's search window, built from its layout file. It owns the window and
// finds its elements by name (the search box, the result list, the hint bar, the menu bar, the
// toolbar), fills the menu bar and the toolbar, keeps the result list's rows and the selection by
// item, and holds every handler of them: the box's text into the query state, the results and
// hint notices into the list, the list's keys, clicks and menus, the sort buttons and the filter.
// It knows the program around it only through SearchWindowServices.
//
// UI thread only, except OnSortButton, which any thread may call (it moves to the UI thread for
// the buttons). Not copyable.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/notice_channel.h"
#include "app/results/result_list.h"
#include "app/ui/toolbar.h"
#include "uikit/virtual_list.h"
#include "util/key_value_document.h"

class QLabel;
class QLineEdit;
class QMenuBar;
class QPainter;
class QToolBar;
class QWidget;

namespace tolvane {

class SearchEngine;
class VirtualListView;

// What the window asks of the program around it.
struct SearchWindowServices {
    std::function<void(QWidget* window, bool above)> setTopmost;
    std::function<bool()> foregroundIsOwn;  // the focused window is one of the program's
    std::function<bool()> exitRequested;    // the exit command ran: a close goes through
    std::function<bool()> trayShown;        // the tray can bring a hidden window back
    std::u16string programFolder;           // ends in "/"; UI/ is in it
};

class SearchWindow {
  public:
    SearchWindow(SearchEngine& engine, SearchWindowServices services);
    ~SearchWindow();
    SearchWindow(const SearchWindow&) = delete;
    SearchWindow& operator=(const SearchWindow&) = delete;

    // Loads the window from its layout file and the list's row template (a failure of either is
    // told in a message box; the window then lacks what did not load), fills the menu bar and the
    // toolbar and binds every handler.
    void Build(const QString& layoutPath, const QString& rowTemplatePath);
    // Starts the 50 ms tick of OnUiTimer.
    void StartUiTimer();

    // The elements; null where the layout has none (all null before Build).
    QWidget* MainWindow() const { return mainWindow_.get(); }
    QMenuBar* MenuBar() const { return menuBar_; }              // element "菜单"
    VirtualListView* ResultList() const { return resultList_; }  // element "搜索结果"
    VirtualList* ResultRows() const { return resultRows_.get(); }  // the list's rows
    QLineEdit* SearchBox() const { return searchBox_; }          // element "搜索框"
    QLabel* HintBar() const { return hintBar_; }                 // element "底部提示栏"
    QToolBar* Toolbar() const { return toolbar_; }               // element "工具条"
    const ToolbarParts& ToolbarItems() const { return toolbarItems_; }
    QWidget* SettingsWindow() const;  // the settings window while one is open
    // The row count last given to the list.
    int32_t ListRowCount() const { return listRowCount_; }
    // Lower-case executable name -> the file types that program opens: the default association
    // texts (process_association.h), filled at start-up.
    KeyValueTable& ProgramFileTypes() { return programFileTypes_; }

    // --- the window and the box ---
    // Selects the box's whole text, unless keys reached it while it had no focus: a hot key's
    // window gets keys before its activation comes through, and those keys are the new text.
    void OnSearchBoxFocus();
    // The window lost the focus: its text is selected now, so that keys reaching the box before
    // the window is activated again replace it, as they would after the activation.
    void OnSearchBoxLeftWithWindow();
    // A key reached the box; `focused` tells whether the box had the focus then.
    void OnSearchBoxKey(bool focused);
    bool OnSearchBoxKeyUp(int32_t key);
    // True when the close goes through (only once the exit command ran); otherwise the window
    // is hidden, or minimised where the desktop has no tray to bring it back from.
    bool OnMainWindowClose();
    // The window's size changed: the filter box follows the right edge, and a size the user
    // gave (`byUser`) is saved.
    void OnMainWindowSize(int32_t width, int32_t height, bool byUser = true);
    void OnMainWindowFocus();
    void OnMainWindowFocusLost();
    // The search box's text changed by the user: shows "正在搜索:" and starts the search.
    void OnQueryTextChanged();
    // Puts a text (null: empty) into the search box and starts a search for it. Always 0.
    int32_t SetSearchText(const char16_t* text);
    // A command of the menu bar (menu_bar.h).
    void OnMenuCommand(int32_t id);
    // Any thread: marks sort button `index` (0-6) and has the engine sort by its column.
    void OnSortButton(int32_t index);

    // --- the list ---
    bool OnListRightButtonDown();
    bool OnListKeyUp(int32_t key);
    void OnListDoubleClick();
    bool OnListTemplateCreate(ListItem& item);
    void OnItemTemplateCreate(ListItem& item);
    // Tells the plug-ins of the items of their rows made during the last paints (HostEventItemCreated),
    // now that the paints are over.
    void DeliverItemEvents();
    bool OnItemDraw(QPainter& painter, const ListItemDraw& draw);
    void OnSelectionChanged();
    void OnUiTimer();
    // A notice of the channel, on the UI thread.
    void OnNotice(NoticeKind kind, std::unique_ptr<KeyValueTable> payload);

    // --- the selection, by what the rows show ---
    // The list keeps the user's selection as the items selected (a record by its id, its folder
    // and its name; a plug-in row by its id, mark and key), never as positions: across refreshes
    // and new row counts an item stays selected while the list shows it and is dropped when it
    // is gone, and no other item takes its place.
    // The list's selection changed (by the user, or by the program outside a refresh): the items
    // are recorded and the hint bar gets the count.
    void OnListSelectionChanged();
    // The ids of the selected items that still show what they showed when selected, in list
    // order; the current one (the row Enter opens), kNoResultId when none.
    std::vector<int32_t> SelectedIds() const;
    int32_t CurrentSelectedId() const;

  private:
    class Events;

    void BindListHandlers();
    // Selects the recorded items where the list shows them now, drops those it no longer shows.
    void RestoreSelection();
    void ForgetSelection();

    struct SelectedItem {
        int32_t id = 0;
        uint64_t key = 0;  // what the id named when selected (a hash of it)
    };

    SearchEngine& engine_;
    SearchWindowServices services_;
    std::unique_ptr<QWidget> mainWindow_;  // null when the layout gave no window
    QMenuBar* menuBar_ = nullptr;
    VirtualListView* resultList_ = nullptr;
    std::unique_ptr<VirtualList> resultRows_;  // null without a list
    QLineEdit* searchBox_ = nullptr;
    QLabel* hintBar_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    ToolbarParts toolbarItems_;
    QPointer<QWidget> settingsWindow_;
    KeyValueTable programFileTypes_;
    int32_t listRowCount_ = 0;
    // The list shows the first rows of a search ahead of its whole answer, which may then grow it.
    bool showsFirstRows_ = false;
    // The search whose answer the list shows: another answer to it (a new sort order, a filter)
    // keeps the selection, an answer to another search starts without one.
    int64_t listedSerial_ = -1;
    QTimer uiTimer_;
    std::unique_ptr<QObject> events_;  // the main window's and search box's event filter
    std::vector<SelectedItem> selection_;  // in list order
    SelectedItem current_{kNoResultId, 0};
    bool restoringSelection_ = false;  // the program sets the list's selection itself
    bool typedWithoutFocus_ = false;   // keys reached the box since it lost the focus
    // Items of plug-in rows made in a paint whose plug-in has not heard of them yet.
    struct PendingItemEvent {
        std::weak_ptr<ListItem> item;
        int32_t id = 0;
    };
    std::vector<PendingItemEvent> pendingItemEvents_;
    // The receiver of calls queued for later: declared last, it goes first and takes with it
    // what is queued.
    QObject later_;
};

// Notice posters (any thread).
void PostHintNotice(std::u16string_view text);
void PostTitleNotice(std::u16string_view text);

// The window title for a title notice's text: the text, "  -  " and "Tolvane"; "Tolvane" alone
// for an empty text.
std::u16string TitleForNotice(std::u16string_view text);

}  // namespace tolvane
