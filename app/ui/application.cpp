#include "app/ui/application.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolBar>
#include <unistd.h>

#include "app/core/query_globals.h"
#include "app/index/sort_and_rows.h"
#include "app/results/result_list.h"
#include "app/ui/menu_bar.h"
#include "app/ui/notice_receiver.h"
#include "app/ui/plugin_bridge.h"
#include "app/ui/result_menu.h"
#include "app/ui/search_box_menu.h"
#include "app/ui/toolbar.h"
#include "app/ui/window_settings.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "uikit/key_codes.h"
#include "uikit/layout.h"
#include "uikit/virtual_list_view.h"
#include "uikit/window_state.h"

namespace tolvane {
namespace {

constexpr int32_t kRowHeight = 50;

// The main window's messages and the search box's focus and keys, turned into handlers.
class WindowEvents final : public QObject {
  public:
    explicit WindowEvents(Application& app) : app_(app) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == app_.MainWindow.get()) return WindowEvent(event);
        if (watched == app_.SearchBox) return SearchBoxEvent(event);
        return false;
    }

  private:
    bool WindowEvent(QEvent* event) {
        switch (event->type()) {
            case QEvent::Close:
                if (app_.OnMainWindowClose()) {
                    // The window goes for good: the UI loop ends with it. exit, not quit: Qt
                    // turns quit into closing every window and drops it when one refuses (a
                    // plug-in's window while its work runs).
                    QCoreApplication::exit(0);
                    return false;
                }
                event->ignore();
                return true;
            case QEvent::Resize: {
                const QSize size = static_cast<QResizeEvent*>(event)->size();
                if (!app_.MainWindow->isMinimized()) app_.OnMainWindowSize(size.width(), size.height());
                return false;
            }
            case QEvent::WindowActivate:
                app_.OnMainWindowFocus();
                return false;
            case QEvent::WindowDeactivate:
                app_.OnMainWindowFocusLost();
                return false;
            default:
                return false;
        }
    }

    bool SearchBoxEvent(QEvent* event) {
        switch (event->type()) {
            case QEvent::FocusIn:
                // After the edit's own handling, which would otherwise place the cursor.
                QMetaObject::invokeMethod(this, [this] { app_.OnSearchBoxFocus(); },
                                          Qt::QueuedConnection);
                return false;
            case QEvent::KeyRelease:
                return app_.OnSearchBoxKeyUp(KitKeyCode(*static_cast<QKeyEvent*>(event)));
            default:
                return false;
        }
    }

    Application& app_;
};

}  // namespace

void ApplicationServices::FillDefaults() {
    if (!exitProcess) exitProcess = [](int code) { _exit(code); };
    if (!createTray) createTray = [] { return CreateSystemTrayIcon(); };
    if (!setTopmost) setTopmost = [](QWidget* window, bool above) { SetKeepAbove(window, above); };
    if (!foregroundIsOwn) foregroundIsOwn = [] { return ForegroundIsOwnWindow(); };
    if (programFolder.empty()) programFolder = ProgramFolder();
    // The engine's own rule for ending the process is the program's, and so are its tests'.
    if (!engine.exitProcess) engine.exitProcess = exitProcess;
}

Application::Application(ApplicationServices s)
    : services([&] {
          s.FillDefaults();
          return std::move(s);
      }()),
      Engine(services.engine) {
    Notices = std::make_shared<WindowNoticeReceiver>(
        [this](NoticeKind kind, std::unique_ptr<KeyValueTable> payload) {
            OnNotice(kind, std::move(payload));
        });
    windowEvents_ = std::make_unique<WindowEvents>(*this);
    BindEventTable();
}

Application::~Application() {
    // Workers waiting for the UI thread are released first, so that unbinding, which waits for
    // handlers still running, cannot wait for them in turn.
    uiChannel.Close();
    Engine.RecordCount.Unbind();
    Engine.DriveIndexing.Unbind();
    Engine.IndexBuilt.Unbind();
    Engine.SearchStarted.Unbind();
    Engine.SearchFinished.Unbind();
    Notices->Detach();
    UiTimer.stop();
    ResultRows.reset();
}

std::u16string Application::ProgramFile(std::u16string_view relative) const {
    return Utf8ToUtf16(services.programFolder) + std::u16string(relative);
}

void Application::BindEventTable() {
    SortButtonCaptions = {u"不排序", u"名称", u"目录", u"修改时间", u"文件大小", u"文件类型", u"优先级"};
    ExitRequested = 0;
    UiTimer.setInterval(50);
    QObject::connect(&UiTimer, &QTimer::timeout, [this] { OnUiTimer(); });
    Engine.RecordCount.Bind([this](int32_t) {
        OnSortButton(kPrioritySortButton);
        return 0;
    });
    Engine.DriveIndexing.Bind([this](std::u16string_view root) {
        OnDriveIndexing(root);
        return 0;
    });
    Engine.IndexBuilt.Bind([this](const Stopwatch& stopwatch) {
        OnIndexBuilt(stopwatch);
        return 0;
    });
    Engine.SearchStarted.Bind([this](int32_t serial, std::u16string_view text) {
        OnSearchStarted(serial, text);
        return 0;
    });
    Engine.SearchFinished.Bind([this](int32_t serial, std::u16string_view text,
                                      std::vector<int32_t>& ids, const Stopwatch& stopwatch) {
        OnSearchFinished(serial, text, std::move(ids), stopwatch);
        return 0;
    });
}

void Application::BuildMainWindow(const QString& layoutPath, const QString& rowTemplatePath) {
    MainWindow = LoadWindowLayout(layoutPath);
    if (!MainWindow) ShowMessageBox(u"信息:", u"窗口加载失败!", MessageIcon::Error);
    QWidget* root = MainWindow.get();
    ResultList = FindElement<VirtualListView>(root, QStringLiteral("搜索结果"));
    SearchBox = FindElement<QLineEdit>(root, QStringLiteral("搜索框"));
    if (SearchBox == nullptr) {
        // An editable combo box serves as well; only its edit is used.
        if (auto* combo = FindElement<QComboBox>(root, QStringLiteral("搜索框")))
            SearchBox = combo->lineEdit();
    }
    HintBar = FindElement<QLabel>(root, QStringLiteral("底部提示栏"));
    Toolbar = FindElement<QToolBar>(root, QStringLiteral("工具条"));
    MenuBar = FindElement<QMenuBar>(root, QStringLiteral("菜单"));
    BuildMenuBar(*this);
    BuildToolbar(*this);

    if (ResultList != nullptr) {
        ResultRows = std::make_unique<VirtualList>(ResultList);
        ResultRows->SetItemHeight(kRowHeight);
    }
    if (SearchBox != nullptr) {
        SearchBox->setFocusPolicy(Qt::StrongFocus);
        QObject::connect(SearchBox, &QLineEdit::textEdited, [this] { OnQueryTextChanged(); });
        SearchBox->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(SearchBox, &QWidget::customContextMenuRequested,
                         [this] { ShowSearchBoxMenu(*this); });
    }
    if (ResultRows && !ResultRows->SetItemTemplateXml(rowTemplatePath))
        ShowMessageBox(u"信息:", u"表项布局加载失败!", MessageIcon::Error);
    if (ResultRows) {
        ResultRows->onTemplateCreate = [this](ListItem& item) { return OnListTemplateCreate(item); };
        ResultRows->onTemplateCreated = [this](ListItem& item) { OnItemTemplateCreate(item); };
        ResultRows->onItemDraw = [this](QPainter& painter, const ListItemDraw& draw) {
            return OnItemDraw(painter, draw);
        };
        ResultRows->onLeftButtonUp = [this] { OnSelectionChanged(); };
        ResultRows->onSelectionChanged = [this] { OnListSelectionChanged(); };
        ResultRows->onRightButtonDown = [this] { return OnListRightButtonDown(); };
        ResultRows->onRightButtonUp = [this] { ShowResultMenu(*this); };
        ResultRows->onDoubleClick = [this] { OnListDoubleClick(); };
        ResultRows->onKeyUp = [this](int32_t key) { return OnListKeyUp(key); };
        ResultRows->rowText = [](int32_t row) {
            const int32_t id = GetVisibleIdAt(row);
            if (id == kNoResultId) return QString();
            return QString::fromStdU16String(GetRowDirectory(id) + GetRowName(id));
        };
    }
    BindWindowEvents();
}

void Application::BindWindowEvents() {
    if (MainWindow) MainWindow->installEventFilter(windowEvents_.get());
    if (SearchBox != nullptr) SearchBox->installEventFilter(windowEvents_.get());
}

void Application::OnSearchBoxFocus() {
    if (SearchBox == nullptr) return;
    SearchBox->selectAll();
    SearchBox->update();
}

bool Application::OnSearchBoxKeyUp(int32_t key) {
    if (key != kKeyEnter || !ResultRows) return false;
    const int32_t position = PluginBridge::FindTopPriorityRow();
    if (position < 0) return false;
    ResultRows->ClearSelection();
    ResultRows->SetSelectItem(position);
    ResultRows->VisibleItem(position);
    ResultList->setFocus(Qt::OtherFocusReason);
    return false;
}

void Application::OnSortButtonClick(QPushButton* button) {
    for (int32_t i = 0; i < kSortButtonCount; ++i) {
        if (SortButtons[static_cast<size_t>(i)] == button && button != nullptr) {
            OnSortButton(i);
            return;
        }
    }
}

bool Application::OnMainWindowClose() {
    if (ExitRequested != 0) return true;
    if (!MainWindow) return false;
    if (TrayShown) {
        MainWindow->hide();
    } else {
        // Without a tray nothing could bring a hidden window back: keep it in the taskbar.
        MainWindow->showMinimized();
    }
    return false;
}

void Application::OnMainWindowSize(int32_t width, int32_t height) {
    if (FilterCombo != nullptr) {
        const QPoint at = FilterCombo->pos();
        FilterCombo->move(width - FilterCombo->width() - 20, at.y());
    }
    SaveWindowSize(width, height);
}

void Application::OnMainWindowFocus() {
    if (IsHideOnFocusLoss() != 0) services.setTopmost(MainWindow.get(), true);
    if (SearchBox != nullptr) SearchBox->setFocus(Qt::ActiveWindowFocusReason);
}

void Application::OnMainWindowFocusLost() {
    if (IsHideOnFocusLoss() == 0 || !MainWindow) return;
    if (services.foregroundIsOwn()) {
        // One of our own windows, menus or dialogs took the focus: it goes in front instead.
        services.setTopmost(MainWindow.get(), false);
        QWidget* active = QApplication::activeWindow();
        if (active != nullptr && active != MainWindow.get()) services.setTopmost(active, true);
        return;
    }
    MainWindow->close();
}

bool Application::OnListRightButtonDown() {
    if (!ResultRows) return false;
    ResultList->setFocus(Qt::MouseFocusReason);
    const int32_t row = ResultRows->GetItemMouseStay();
    if (row == -1) return true;
    const std::vector<int32_t> selected = ResultRows->GetSelectAll();
    if (std::binary_search(selected.begin(), selected.end(), row)) return true;
    return false;
}

bool Application::OnListKeyUp(int32_t key) {
    if (!ResultRows) return false;
    const int32_t selected = ResultRows->GetSelectItem();
    switch (key) {
        case kKeyEnter:
            if (const int32_t id = CurrentSelectedId(); id != kNoResultId)
                PluginBridge::OpenResultRow(*this, id, QuerySerial.load());
            return false;
        case kKeyUp:
        case kKeyDown: {
            const int32_t count = ResultRows->RowCount();
            if (count == 0) return false;
            int32_t row = selected == -1 ? 0 : selected + (key == kKeyUp ? -1 : 1);
            row = std::clamp(row, 0, count - 1);
            ResultRows->ClearSelection();
            ResultRows->SetSelectItem(row);
            ResultRows->VisibleItem(row);
            ResultList->viewport()->update();
            return false;
        }
        case kKeyA:
            ResultRows->SelectAll();
            ResultList->viewport()->update();
            return false;
        case kKeyInputMethod:
            if (SearchBox != nullptr) SearchBox->setFocus(Qt::OtherFocusReason);
            return true;
        default:
            return false;
    }
}

void Application::OnListDoubleClick() {
    if (!ResultRows) return;
    if (const int32_t id = CurrentSelectedId(); id != kNoResultId)
        PluginBridge::OpenResultRow(*this, id, QuerySerial.load());
}

bool Application::OnListTemplateCreate(ListItem& item) {
    int32_t id = 0;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        if (item.row < 0 || item.row >= static_cast<int32_t>(VisibleResultIds.size())) return false;
        id = VisibleResultIds[static_cast<size_t>(item.row)];
    }
    if (id >= 0) return false;
    const QString rowTemplate = PluginBridge::GetExtraRowTemplate(id);
    if (rowTemplate.isEmpty()) return false;
    item.templateFile = rowTemplate;
    return true;
}

void Application::OnUiTimer() {
    if (ListDirty.exchange(0) == 0) return;
    size_t count = 0;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        count = VisibleResultIds.size();
    }
    if (static_cast<int32_t>(count) == ListRowCount) {
        // The same count may hold other items: the selection follows its items.
        TakeShownIds();
        RestoreSelection();
        if (ResultRows) ResultRows->RefreshData();
        return;
    }
    PostResultsNotice(static_cast<int32_t>(count), 0, 0, QuerySerial.load());
}

}  // namespace tolvane
