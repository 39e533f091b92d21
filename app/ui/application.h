// Application: the program's one application object. It owns the search window and its
// elements, the search engine, the tray icon and the window's end of the notice channel, binds
// every handler at construction, and runs the whole life of the program in Start: the single
// instance, settings and filters, the window from its layout file, the tray icon, the engine's
// threads and the plug-ins, the UI loop, and the ordered exit.
//
// Construct it on the UI thread once the QApplication exists. Every handler runs on the UI thread,
// except the engine's event handlers (OnSearchStarted, OnSearchFinished, OnDriveIndexing,
// OnIndexBuilt, OnSortButton for the record count), which run on the engine thread that raises
// them, touch no widget and reach the window through notices or XC_CallUiThread.
// Not copyable.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/notice_channel.h"
#include "app/index/search_engine.h"
#include "app/pluginhost/plugin_manager.h"
#include "app/results/result_list.h"
#include "uikit/tray_icon.h"
#include "uikit/ui_thread.h"
#include "uikit/virtual_list.h"
#include "util/key_value_document.h"
#include "util/stopwatch.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPainter;
class QPushButton;
class QToolBar;
class QWidget;

namespace tolvane {

class VirtualListView;
class WindowNoticeReceiver;

// What the application asks of the system; tests replace members. Empty members get the
// program's behaviour (FillDefaults).
struct ApplicationServices {
    std::function<void(int code)> exitProcess;                // ends the process at once
    std::function<std::unique_ptr<TrayIcon>()> createTray;  // the notification-area icon
    std::function<void(QWidget* window, bool above)> setTopmost;
    std::function<bool()> foregroundIsOwn;  // the focused window is one of the program's
    std::string programFolder;              // ends in "/"; Config/, UI/, Plugins/ are in it
    EngineServices engine;

    void FillDefaults();
};

// Index and caption of the sort buttons of the toolbar; the caption is also the column name the
// engine sorts by.
inline constexpr int32_t kSortButtonCount = 7;
inline constexpr int32_t kPrioritySortButton = 6;

// Tray menu commands.
inline constexpr int32_t kTrayCommandShow = 1;
inline constexpr int32_t kTrayCommandOptions = 2;
inline constexpr int32_t kTrayCommandExit = 3;

class Application {
  public:
    explicit Application(ApplicationServices services = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The whole life of the program; returns 0 after the ordered exit. The early ends (a second
    // instance, an unparseable settings file, exit while the index is being built) end the
    // process through services.exitProcess instead. The switches must have been read already
    // (RegisterAutoStart, startup.h).
    int32_t Start();

    // Pieces of Start, in their order.
    void BuildMainWindow(const QString& layoutPath = QStringLiteral("UI/窗口.xml"),
                         const QString& rowTemplatePath = QStringLiteral("UI/表项布局.xml"));
    void ShowMainWindowAtStart(bool hidden);
    void AddTrayIcon();
    void StartEngineAndPlugins();
    // One notification naming every file left out as untrusted, when there is any.
    void ShowUntrustedFiles();
    int32_t RunExitSequence();

    // --- the window's handlers ---
    void OnSearchBoxFocus();
    bool OnSearchBoxKeyUp(int32_t key);
    void OnSortButtonClick(QPushButton* button);
    // True when the close goes through (only once the exit command ran); otherwise the window
    // is hidden, or minimised where the desktop has no tray to bring it back from.
    bool OnMainWindowClose();
    void OnMainWindowSize(int32_t width, int32_t height);
    void OnMainWindowFocus();
    void OnMainWindowFocusLost();
    bool OnListRightButtonDown();
    bool OnListKeyUp(int32_t key);
    void OnListDoubleClick();
    bool OnListTemplateCreate(ListItem& item);
    void OnUiTimer();

    // --- the search and the list ---
    // The search box's text changed by the user: shows "正在搜索:" and starts the search.
    void OnQueryTextChanged();
    // Puts a text (null: empty) into the search box and starts a search for it. Always 0.
    int32_t SetSearchText(const char16_t* text);
    void OnSearchStarted(int32_t serial, std::u16string_view text);
    void OnSearchFinished(int32_t serial, std::u16string_view text, std::vector<int32_t> ids,
                          const Stopwatch& stopwatch);
    void OnDriveIndexing(std::u16string_view root);
    void OnIndexBuilt(const Stopwatch& stopwatch);
    void OnNotice(NoticeKind kind, std::unique_ptr<KeyValueTable> payload);
    void OnItemTemplateCreate(ListItem& item);
    bool OnItemDraw(QPainter& painter, const ListItemDraw& draw);
    void OnSelectionChanged();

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

    // --- tray, popup commands, sorting ---
    void OnTrayIcon(TrayEvent event);
    void OnPopupCommand(int32_t id);
    // The exit command: ExitRequested, the tray icon removed, the window closed for good.
    void ExitCommand();
    // Any thread: marks sort button `index` (0-6) and has the engine sort by its column.
    void OnSortButton(int32_t index);

    // --- members ---
    ApplicationServices services;
    UiThreadChannel uiChannel;  // XC_CallUiThread reaches this thread while the object lives

    std::unique_ptr<QWidget> MainWindow;  // null when the layout gave no window
    QMenuBar* MenuBar = nullptr;          // element "菜单"
    VirtualListView* ResultList = nullptr;  // element "搜索结果"
    std::unique_ptr<VirtualList> ResultRows;  // the result list's rows; null without a list
    QLineEdit* SearchBox = nullptr;           // element "搜索框"
    QLabel* HintBar = nullptr;                // element "底部提示栏"
    QToolBar* Toolbar = nullptr;              // element "工具条"
    SearchEngine Engine;
    PluginManager Plugins;  // loaded after the engine started, unloaded after its threads ended
    std::array<QPushButton*, kSortButtonCount> SortButtons{};  // made by the toolbar's builder;
                                                               // direction in property "userData"
    std::array<std::u16string, kSortButtonCount> SortButtonCaptions;
    QComboBox* FilterCombo = nullptr;
    QPointer<QWidget> SettingsWindow;
    std::shared_ptr<WindowNoticeReceiver> Notices;
    int32_t ExitRequested = 0;
    KeyValueTable ProgramFileTypes;
    std::unique_ptr<TrayIcon> Tray;
    bool TrayShown = false;     // false where the desktop has no tray host
    int32_t ListRowCount = 0;   // the row count last given to the list
    QTimer UiTimer;             // the 50 ms tick of OnUiTimer

    // The path of a file in the program's folder.
    std::u16string ProgramFile(std::u16string_view relative) const;

  private:
    void BindEventTable();
    void BindWindowEvents();

    // The ids the list's rows stand for since its last refresh; the selection's positions are
    // read through them (VisibleResultIds may have changed since).
    void TakeShownIds();
    // Selects the recorded items where the list shows them now, drops those it no longer shows.
    void RestoreSelection();
    void ForgetSelection();

    struct SelectedItem {
        int32_t id = 0;
        uint64_t key = 0;  // what the id named when selected (a hash of it)
    };

    std::unique_ptr<QObject> windowEvents_;  // the main window's and search box's event filter
    std::vector<int32_t> shownIds_;
    std::vector<SelectedItem> selection_;  // in list order
    SelectedItem current_{kNoResultId, 0};
    bool restoringSelection_ = false;  // the program sets the list's selection itself
};

// Notice posters (any thread).
void PostResultsNotice(int32_t count, int32_t scrollToTop, int64_t elapsedMs, int32_t serial);
void PostHintNotice(std::u16string_view text);
void PostTitleNotice(std::u16string_view text);

// The window title for a title notice's text: the text, "  -  " and "Tolvane"; "Tolvane" alone
// for an empty text.
std::u16string TitleForNotice(std::u16string_view text);

}  // namespace tolvane
