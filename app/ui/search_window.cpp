#include "app/ui/search_window.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QResizeEvent>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "app/core/query_globals.h"
#include "app/index/query/sort_and_rows.h"
#include "app/index/search_engine.h"
#include "app/pluginhost/result_rows.h"
#include "app/pluginhost/row_events.h"
#include "app/results/extra_rows.h"
#include "app/ui/menu_bar.h"
#include "app/ui/result_menu.h"
#include "app/ui/search_box_menu.h"
#include "app/ui/window_settings.h"
#include "platform/message_box.h"
#include "platform/plain_text.h"
#include "uikit/key_codes.h"
#include "uikit/layout.h"
#include "uikit/ui_thread.h"
#include "uikit/virtual_list_view.h"
#include "uikit/window_state.h"

namespace tolvane {
namespace {

constexpr int32_t kRowHeight = 50;

// The hint line shows something new on every keystroke (the text searched, the count found,
// nothing at all), in Latin, Chinese or emoji fonts of different heights. Were its height to
// follow its text, the list above it would be laid out and painted again each time, while the
// search runs: it is kept at least as tall as the tallest of those.
void KeepHintLineHeight(QLabel* hintBar) {
    if (hintBar == nullptr) return;
    hintBar->ensurePolished();
    const QString shown = hintBar->text();
    int height = 0;
    for (const char16_t* probe : {u"", u"Ag", u"正在搜索", u"😞"}) {
        hintBar->setText(QString::fromUtf16(probe));
        height = std::max(height, hintBar->sizeHint().height());
    }
    hintBar->setText(shown);
    hintBar->setMinimumHeight(height);
}

}  // namespace

// The main window's messages and the search box's focus and keys, turned into handlers.
class SearchWindow::Events final : public QObject {
  public:
    explicit Events(SearchWindow& window) : window_(window) {}


    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_.MainWindow()) return WindowEvent(event);
        if (watched == window_.SearchBox()) return SearchBoxEvent(event);
        return false;
    }

  private:
    bool WindowEvent(QEvent* event) {
        switch (event->type()) {
            case QEvent::Close:
                if (window_.OnMainWindowClose()) {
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
                // Only a size the user gave is kept: not the window manager's as it places the
                // window (a tiling one sizes it before it is first active), nor one it forces.
                const bool users = !placing_ && SizeMayBeTheUsers(*window_.MainWindow());
                if (!window_.MainWindow()->isMinimized())
                    window_.OnMainWindowSize(size.width(), size.height(), users);
                return false;
            }
            case QEvent::Show:
                placing_ = true;
                return false;
            case QEvent::WindowActivate:
                placing_ = false;
                window_.OnMainWindowFocus();
                return false;
            case QEvent::WindowDeactivate:
                window_.OnMainWindowFocusLost();
                return false;
            default:
                return false;
        }
    }

    bool SearchBoxEvent(QEvent* event) {
        switch (event->type()) {
            case QEvent::FocusIn:
                // After the edit's own handling, which would otherwise place the cursor.
                QMetaObject::invokeMethod(this, [this] { window_.OnSearchBoxFocus(); },
                                          Qt::QueuedConnection);
                return false;
            case QEvent::FocusOut:
                if (static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason) {
                    QMetaObject::invokeMethod(this, [this] { window_.OnSearchBoxLeftWithWindow(); },
                                              Qt::QueuedConnection);
                }
                return false;
            case QEvent::KeyPress:
                searchBoxPressed_.insert(KitKeyCode(*static_cast<QKeyEvent*>(event)));
                window_.OnSearchBoxKey(window_.SearchBox()->hasFocus());
                return false;
            case QEvent::KeyRelease: {
                // A key pressed elsewhere is not the box's: Enter that answered a question box
                // comes up here once the focus is back, and must select no row.
                const int32_t code = KitKeyCode(*static_cast<QKeyEvent*>(event));
                if (searchBoxPressed_.erase(code) == 0) return false;
                return window_.OnSearchBoxKeyUp(code);
            }
            default:
                return false;
        }
    }

    SearchWindow& window_;
    bool placing_ = false;  // shown, not active yet: the window manager still places it
    std::set<int32_t> searchBoxPressed_;  // keys pressed in the search box, not yet released
};

SearchWindow::SearchWindow(SearchEngine& engine, SearchWindowServices services)
    : engine_(engine), services_(std::move(services)), events_(std::make_unique<Events>(*this)) {
    uiTimer_.setInterval(50);
    QObject::connect(&uiTimer_, &QTimer::timeout, [this] { OnUiTimer(); });
}

SearchWindow::~SearchWindow() {
    uiTimer_.stop();
    resultRows_.reset();
}

QWidget* SearchWindow::SettingsWindow() const {
    return settingsWindow_.data();
}

void SearchWindow::StartUiTimer() {
    uiTimer_.start();
}

void SearchWindow::Build(const QString& layoutPath, const QString& rowTemplatePath) {
    // A window without its search box or its list would do nothing: such a layout gives none.
    mainWindow_ = LoadWindowLayout(
        layoutPath,
        {{QStringLiteral("搜索框"), {QStringLiteral("QLineEdit"), QStringLiteral("QComboBox")}},
         {QStringLiteral("搜索结果"), {QStringLiteral("VirtualListView")}}});
    resultList_ = FindElement<VirtualListView>(mainWindow_.get(), QStringLiteral("搜索结果"));
    searchBox_ = FindElement<QLineEdit>(mainWindow_.get(), QStringLiteral("搜索框"));
    if (searchBox_ == nullptr) {
        // An editable combo box serves as well; only its edit is used.
        if (auto* combo = FindElement<QComboBox>(mainWindow_.get(), QStringLiteral("搜索框")))
            searchBox_ = combo->lineEdit();
    }
    if (mainWindow_ && (searchBox_ == nullptr || resultList_ == nullptr)) {
        std::fprintf(stderr, "Tolvane: the layout %s is not used: its 搜索框 is no editable box\n",
                     qUtf8Printable(ResolveUiPath(layoutPath)));
        mainWindow_.reset();
        resultList_ = nullptr;
        searchBox_ = nullptr;
    }
    if (!mainWindow_) ShowMessageBox(u"信息:", u"窗口加载失败!", MessageIcon::Error);
    QWidget* root = mainWindow_.get();
    hintBar_ = FindElement<QLabel>(root, QStringLiteral("底部提示栏"));
    // Plug-ins and names of files and programs reach the hint line: plain text.
    if (hintBar_ != nullptr) ShowAsPlainText(*hintBar_);
    KeepHintLineHeight(hintBar_);
    toolbar_ = FindElement<QToolBar>(root, QStringLiteral("工具条"));
    menuBar_ = FindElement<QMenuBar>(root, QStringLiteral("菜单"));
    BuildMenuBar(menuBar_, [this](int32_t id) { OnMenuCommand(id); });
    toolbarItems_ = BuildToolbar(toolbar_, engine_, [this](int32_t index) { OnSortButton(index); });

    if (resultList_ != nullptr) {
        resultRows_ = std::make_unique<VirtualList>(resultList_);
        resultRows_->SetItemHeight(kRowHeight);
    }
    if (searchBox_ != nullptr) {
        searchBox_->setFocusPolicy(Qt::StrongFocus);
        QObject::connect(searchBox_, &QLineEdit::textEdited, [this] { OnQueryTextChanged(); });
        searchBox_->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(searchBox_, &QWidget::customContextMenuRequested,
                         [this] { ShowSearchBoxMenu(searchBox_); });
        TakeSearchBoxPasteKeys(searchBox_);
    }
    if (resultRows_ && !resultRows_->SetItemTemplateXml(rowTemplatePath))
        ShowMessageBox(u"信息:", u"表项布局加载失败!", MessageIcon::Error);
    if (resultRows_) BindListHandlers();
    if (mainWindow_) mainWindow_->installEventFilter(events_.get());
    if (searchBox_ != nullptr) searchBox_->installEventFilter(events_.get());
}

void SearchWindow::BindListHandlers() {
    resultRows_->onTemplateCreate = [this](ListItem& item) { return OnListTemplateCreate(item); };
    resultRows_->onTemplateCreated = [this](ListItem& item) { OnItemTemplateCreate(item); };
    resultRows_->onItemDraw = [this](QPainter& painter, const ListItemDraw& draw) {
        return OnItemDraw(painter, draw);
    };
    resultRows_->onLeftButtonUp = [this] { OnSelectionChanged(); };
    resultRows_->onSelectionChanged = [this] { OnListSelectionChanged(); };
    resultRows_->onRightButtonDown = [this] { return OnListRightButtonDown(); };
    resultRows_->onRightButtonUp = [this] { ShowResultMenu(mainWindow_.get(), SelectedIds()); };
    resultRows_->onDoubleClick = [this] { OnListDoubleClick(); };
    resultRows_->onKeyUp = [this](int32_t key) { return OnListKeyUp(key); };
    resultRows_->rowText = [](int32_t row) {
        const int32_t id = GetVisibleIdAt(row);
        if (id == kNoResultId) return QString();
        return QString::fromStdU16String(GetRowDirectory(id) + GetRowName(id));
    };
}

void SearchWindow::OnSearchBoxFocus() {
    if (searchBox_ == nullptr) return;
    if (std::exchange(typedWithoutFocus_, false)) return;
    searchBox_->selectAll();
    searchBox_->update();
}

void SearchWindow::OnSearchBoxLeftWithWindow() {
    typedWithoutFocus_ = false;
    if (searchBox_ == nullptr || searchBox_->hasFocus()) return;  // back already
    searchBox_->selectAll();
}

void SearchWindow::OnSearchBoxKey(bool focused) {
    if (!focused) typedWithoutFocus_ = true;
}

bool SearchWindow::OnSearchBoxKeyUp(int32_t key) {
    if (key != kKeyEnter || !resultRows_) return false;
    const int32_t position = FindTopPriorityRow();
    if (position < 0) return false;
    resultRows_->ClearSelection();
    resultRows_->SetSelectItem(position);
    resultRows_->VisibleItem(position);
    resultList_->setFocus(Qt::OtherFocusReason);
    return false;
}

bool SearchWindow::OnMainWindowClose() {
    if (services_.exitRequested()) return true;
    if (!mainWindow_) return false;
    if (services_.trayShown()) {
        mainWindow_->hide();
    } else {
        // Without a tray nothing could bring a hidden window back: keep it in the taskbar.
        mainWindow_->showMinimized();
    }
    return false;
}

void SearchWindow::OnMainWindowSize(int32_t width, int32_t height, bool byUser) {
    if (QComboBox* filter = toolbarItems_.filter) {
        const QPoint at = filter->pos();
        filter->move(width - filter->width() - 20, at.y());
    }
    if (byUser) SaveWindowSize(width, height);
}

void SearchWindow::OnMainWindowFocus() {
    if (IsHideOnFocusLoss() != 0) services_.setTopmost(mainWindow_.get(), true);
    if (searchBox_ != nullptr) searchBox_->setFocus(Qt::ActiveWindowFocusReason);
}

void SearchWindow::OnMainWindowFocusLost() {
    if (IsHideOnFocusLoss() == 0 || !mainWindow_) return;
    if (services_.foregroundIsOwn()) {
        // One of our own windows, menus or dialogs took the focus: it goes in front instead.
        services_.setTopmost(mainWindow_.get(), false);
        QWidget* active = QApplication::activeWindow();
        if (active != nullptr && active != mainWindow_.get()) services_.setTopmost(active, true);
        return;
    }
    mainWindow_->close();
}

bool SearchWindow::OnListRightButtonDown() {
    if (!resultRows_) return false;
    resultList_->setFocus(Qt::MouseFocusReason);
    const int32_t row = resultRows_->GetItemMouseStay();
    if (row == -1) return true;
    const std::vector<int32_t> selected = resultRows_->GetSelectAll();
    if (std::binary_search(selected.begin(), selected.end(), row)) return true;
    return false;
}

bool SearchWindow::OnListKeyUp(int32_t key) {
    if (!resultRows_) return false;
    const int32_t selected = resultRows_->GetSelectItem();
    switch (key) {
        case kKeyEnter:
            if (const int32_t id = CurrentSelectedId(); id != kNoResultId)
                OpenResultRow(id, QuerySerial.load());
            return false;
        case kKeyUp:
        case kKeyDown: {
            const int32_t count = resultRows_->RowCount();
            if (count == 0) return false;
            int32_t row = selected == -1 ? 0 : selected + (key == kKeyUp ? -1 : 1);
            row = std::clamp(row, 0, count - 1);
            resultRows_->ClearSelection();
            resultRows_->SetSelectItem(row);
            resultRows_->VisibleItem(row);
            resultList_->viewport()->update();
            return false;
        }
        case kKeyA:
            resultRows_->SelectAll();
            resultList_->viewport()->update();
            return false;
        case kKeyInputMethod:
            if (searchBox_ != nullptr) searchBox_->setFocus(Qt::OtherFocusReason);
            return true;
        default:
            return false;
    }
}

void SearchWindow::OnListDoubleClick() {
    if (!resultRows_) return;
    if (const int32_t id = CurrentSelectedId(); id != kNoResultId)
        OpenResultRow(id, QuerySerial.load());
}

bool SearchWindow::OnListTemplateCreate(ListItem& item) {
    int32_t id = 0;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        if (item.row < 0 || item.row >= static_cast<int32_t>(VisibleResultIds.size())) return false;
        id = VisibleResultIds[static_cast<size_t>(item.row)];
    }
    if (id >= 0) return false;
    ExtraRow row;
    if (GetExtraRow(ExtraRowIndex(id), row) == 0) return false;
    // A layout that does not load leaves the row a standard one (and is tried again next time).
    if (row.template_.empty() || GetExtraRowTemplate(ExtraRowIndex(id)) == nullptr) return false;
    item.templateFile = QString::fromStdU16String(row.template_);
    return true;
}

void SearchWindow::OnUiTimer() {
    if (ListDirty.exchange(0) == 0) return;
    size_t count = 0;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        count = VisibleResultIds.size();
    }
    if (static_cast<int32_t>(count) == listRowCount_) {
        // The same count may hold other items: the selection follows its items.
        RestoreSelection();
        if (resultRows_) resultRows_->RefreshData();
        return;
    }
    PostResultsNotice(static_cast<int32_t>(count), 0, 0, QuerySerial.load());
}

void SearchWindow::OnMenuCommand(int32_t id) {
    tolvane::OnMenuCommand(id, MenuContext{mainWindow_.get(), settingsWindow_, programFileTypes_,
                                           services_.programFolder});
}

void SearchWindow::OnSortButton(int32_t index) {
    if (index < 0 || index >= kSortButtonCount) return;
    int32_t direction = 1;
    // The buttons are the UI thread's; the engine's record-count event calls from its build thread.
    RunOnUiThread([&] { direction = MarkSortButton(toolbarItems_, index); });
    engine_.SetSortOrder(kSortButtonCaptions[static_cast<size_t>(index)], direction, 0);
}

}  // namespace tolvane
