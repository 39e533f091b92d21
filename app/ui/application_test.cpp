#include "app/ui/application.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>

#include "app/core/query_globals.h"
#include "app/core/settings.h"
#include "app/index/engine_test_util.h"
#include "app/index/sort_and_rows.h"
#include "app/index/test_tree.h"
#include "app/results/extra_rows.h"
#include "app/pluginhost/host_api.h"
#include "app/pluginhost/host_window.h"
#include "app/results/result_list.h"
#include "app/pluginhost/subscriptions.h"
#include "app/ui/application_test_fixture.h"
#include "app/ui/result_menu.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "uikit/key_codes.h"
#include "uikit/kit_test_support.h"
#include "uikit/virtual_list_view.h"

namespace tolvane {
namespace {

using namespace testing_util;

using namespace ui_test;

class ApplicationTest : public ApplicationFixture {};

// Keeps its window open, as a window does while its work runs.
class RefuseClose : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        event->ignore();
        return true;
    }
};

TEST_F(ApplicationTest, TheLayoutsElementsAreFoundAndBound) {
    Start();
    EXPECT_NE(app_->MenuBar, nullptr);
    EXPECT_NE(app_->Toolbar, nullptr);
    ASSERT_NE(app_->SearchBox, nullptr);
    ASSERT_NE(app_->HintBar, nullptr);
    ASSERT_NE(app_->ResultRows, nullptr);
    EXPECT_TRUE(app_->ResultRows->HasItemTemplate());
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_EQ(tray_->tip, QStringLiteral("Tolvane"));

    // Each change the user makes is one new search; the hint shows it at once.
    const int32_t before = QuerySerial.load();
    QTest::keyClicks(app_->SearchBox, "ab");
    EXPECT_EQ(QuerySerial.load(), before + 2);
    EXPECT_EQ(CopyQueryText(), u"ab");
    EXPECT_EQ(Hint(), u"正在搜索:ab");

    // Text set by the program starts its one search and leaves the hint alone.
    app_->SetSearchText(u"记事本");
    EXPECT_EQ(QuerySerial.load(), before + 3);
    EXPECT_EQ(app_->SearchBox->text(), QStringLiteral("记事本"));
    EXPECT_EQ(Hint(), u"正在搜索:ab");
    app_->SetSearchText(nullptr);
    EXPECT_EQ(QuerySerial.load(), before + 4);
    EXPECT_EQ(CopyQueryText(), u"");
}

TEST_F(ApplicationTest, PastedLineBreaksAreSearchedAsTheBlanksTheBoxShows) {
    // A line copied with its line break, or several lines, pasted into the one-line box: the box
    // shows blanks there, and the search must be for what the user sees.
    Start();
    struct Case {
        QString pasted;
        std::u16string searched;
    };
    for (const Case& c : {Case{QStringLiteral("report.docx\n"), u"report.docx "},
                          Case{QStringLiteral("gamma\r\ndelta\rx\ny"), u"gamma  delta x y"},
                          Case{QStringLiteral("plain text"), u"plain text"}}) {
        app_->SearchBox->clear();
        QGuiApplication::clipboard()->setText(c.pasted);
        app_->SearchBox->paste();
        EXPECT_EQ(CopyQueryText(), c.searched);
        EXPECT_EQ(app_->SearchBox->text().toStdU16String(), c.searched);
        EXPECT_EQ(app_->SearchBox->cursorPosition(), static_cast<int>(c.searched.size()));
    }
    // Typing on after the paste goes on where the cursor was.
    QTest::keyClicks(app_->SearchBox, "z");
    EXPECT_EQ(CopyQueryText(), u"plain textz");
}

TEST_F(ApplicationTest, ALongSearchTextNeverWidensTheWindow) {
    // The hint line repeats the search text; a pasted page of text must not stretch the window
    // past the screen (its size is also what the settings keep).
    Start();
    app_->MainWindow->resize(800, 600);
    QCoreApplication::processEvents();
    app_->SearchBox->setText(QString(20000, u'x'));
    app_->OnQueryTextChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(app_->MainWindow->size(), QSize(800, 600));
    EXPECT_LE(app_->MainWindow->minimumSizeHint().width(), 800);
}

TEST_F(ApplicationTest, TheFilterBoxNeverCoversASortButton) {
    // The filter box follows the window's right edge; narrowed too far, it lay over the sort
    // buttons, which could no longer be read or clicked.
    Start();
    ASSERT_NE(app_->ToolbarItems.filter, nullptr);
    QWidget* window = app_->MainWindow.get();
    window->show();
    for (const int width : {200, 500, 700, 800, 1400}) {
        SCOPED_TRACE(width);
        window->resize(width, 600);
        QCoreApplication::processEvents();
        const QWidget* combo = app_->ToolbarItems.filter;
        const QRect filter(combo->mapTo(window, QPoint(0, 0)), combo->size());
        EXPECT_LE(filter.right(), window->width());
        for (const QPushButton* button : app_->ToolbarItems.sortButtons) {
            ASSERT_NE(button, nullptr);
            if (!button->isVisible()) continue;
            const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
            EXPECT_FALSE(place.intersects(filter)) << button->text().toStdString();
        }
    }
}

TEST_F(ApplicationTest, ClosingHidesTheWindowUntilTheExitCommand) {
    Start();
    ASSERT_TRUE(app_->TrayShown);
    app_->MainWindow->close();
    EXPECT_FALSE(app_->MainWindow->isVisible());
    EXPECT_EQ(app_->ExitRequested, 0);

    app_->OnPopupCommand(kTrayCommandShow);
    EXPECT_TRUE(app_->MainWindow->isVisible());

    // The exit command removes the tray icon and closes the window for good, ending the loop,
    // even while another window of the program (a plug-in's, busy) refuses to close.
    QWidget busyWindow;
    busyWindow.installEventFilter(new RefuseClose(&busyWindow));
    busyWindow.show();
    QTimer::singleShot(0, [this] { app_->OnPopupCommand(kTrayCommandExit); });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(app_->ExitRequested, 1);
    EXPECT_EQ(tray_->removes, 1);
    EXPECT_FALSE(app_->MainWindow->isVisible());
    EXPECT_TRUE(exits_.empty());
}

TEST_F(ApplicationTest, WithoutATrayClosingMinimises) {
    Start();
    app_->TrayShown = false;
    app_->MainWindow->close();
    EXPECT_TRUE(app_->MainWindow->isMinimized());
    EXPECT_EQ(app_->ExitRequested, 0);
}

TEST_F(ApplicationTest, ExitWhileTheIndexIsBeingBuiltEndsTheProcessAtOnce) {
    roots_ = {Utf8ToUtf16(tree_.root())};
    Start();
    app_->StartEngineAndPlugins();
    {
        std::unique_lock hold(buildLock_);
        ASSERT_TRUE(buildChanged_.wait_for(hold, std::chrono::seconds(30), [this] { return building_; }));
    }
    app_->RunExitSequence();
    EXPECT_EQ(exits_, (std::vector<int>{0}));
    {
        std::lock_guard hold(buildLock_);
        buildMayEnd_ = true;
    }
    buildChanged_.notify_all();
    // The UI loop keeps turning: the build's end calls into the UI thread.
    EXPECT_TRUE(WaitUntil([this] { return !app_->Engine.IsBuilding(); }, 30000));
}

TEST_F(ApplicationTest, TheExitSequenceAfterTheBuildEndsWithoutEndingTheProcess) {
    Start();
    app_->StartEngineAndPlugins();  // no roots: the build ends at once
    ASSERT_TRUE(WaitUntil([this] { return !app_->Engine.IsBuilding(); }, 30000));
    EXPECT_EQ(app_->RunExitSequence(), 0);
    EXPECT_TRUE(exits_.empty());
}

TEST_F(ApplicationTest, TheTimerRefreshesOrAnnouncesTheNewCount) {
    Start();
    ShowRows(3);
    app_->ResultRows->SetSelectItem(1);
    NoticeRecorder notices;

    app_->OnUiTimer();  // nothing changed
    EXPECT_EQ(notices.Notices().size(), 0u);

    ListDirty = 1;  // same count: refreshed in place, the selection stays
    app_->OnUiTimer();
    EXPECT_EQ(ListDirty.load(), 0);
    EXPECT_EQ(notices.Notices().size(), 0u);
    EXPECT_EQ(app_->ResultRows->GetSelectAll(), (std::vector<int32_t>{1}));

    {
        std::lock_guard hold(VisibleResultIdsLock);
        VisibleResultIds.push_back(VisibleResultIds.front());
    }
    ListDirty = 1;  // another count: a results notice without scrolling
    app_->OnUiTimer();
    const std::vector<NoticeRecorder::Notice> posted = notices.Notices();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].kind, NoticeKind::ClearList);
    const NoticeRecorder::Notice& results = posted[1];
    EXPECT_EQ(results.kind, NoticeKind::ResultsReady);
    EXPECT_EQ(results.payload->GetInt(u"成员数"), 4);
    EXPECT_FALSE(results.payload->GetBool(u"回到顶部"));
    EXPECT_EQ(results.payload->GetInt64(u"搜索耗时"), 0);
    EXPECT_EQ(results.payload->GetInt64(u"搜索指纹"), QuerySerial.load());

    // Delivered, the notices keep the three selected positions.
    app_->ResultRows->SetSelectItem(0);
    app_->ResultRows->SetSelectItem(2);
    app_->OnNotice(NoticeKind::ClearList, nullptr);
    app_->OnNotice(NoticeKind::ResultsReady, std::make_unique<KeyValueTable>(*results.payload));
    EXPECT_EQ(app_->ResultRows->RowCount(), 4);
    EXPECT_EQ(app_->ResultRows->GetSelectAll(), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(ApplicationTest, ARefreshKeepsALargeSelectionInOneStep) {
    // A file changing while a large result is selected (all of it after "A") re-applies the
    // selection; a row at a time, a million rows held the window for hours.
    Start();
    constexpr int32_t kRows = 300000;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        VisibleResultIds.resize(kRows);
        std::iota(VisibleResultIds.begin(), VisibleResultIds.end(), 0);
    }
    app_->OnNotice(NoticeKind::ResultsReady, Results(kRows, true, 0, QuerySerial.load()));
    QItemSelectionModel* model = app_->ResultList->selectionModel();
    QAbstractItemModel* rows = app_->ResultList->model();
    QItemSelection selection(rows->index(0, 0), rows->index(199999, 0));
    for (int32_t row = 200000; row < kRows; row += 10)
        selection.append(QItemSelectionRange(rows->index(row, 0)));
    model->select(selection, QItemSelectionModel::Select);
    ASSERT_EQ(app_->ResultRows->GetSelectCount(), 210000);

    int changes = 0;
    QObject::connect(model, &QItemSelectionModel::selectionChanged, [&] { ++changes; });
    app_->OnNotice(NoticeKind::ClearList, nullptr);
    app_->OnNotice(NoticeKind::ResultsReady, Results(kRows, false, 0, QuerySerial.load()));
    EXPECT_EQ(changes, 1);
    const std::vector<int32_t> kept = app_->ResultRows->GetSelectAll();
    ASSERT_EQ(kept.size(), 210000u);
    EXPECT_EQ(kept[199999], 199999);
    EXPECT_EQ(kept[200001], 200010);
    EXPECT_EQ(kept.back(), 299990);
    EXPECT_EQ(app_->ResultRows->GetSelectItem(), 0);  // the same item as before
}

// The list after another part of the program changed VisibleResultIds, as the window's timer
// and the notices it posts leave it.
void Refresh(Application& app) {
    NoticeRecorder notices;
    ListDirty = 1;
    app.OnUiTimer();
    for (const NoticeRecorder::Notice& notice : notices.Notices()) {
        app.OnNotice(notice.kind,
                     notice.payload ? std::make_unique<KeyValueTable>(*notice.payload) : nullptr);
    }
}

void SetVisible(std::vector<int32_t> ids) {
    std::lock_guard hold(VisibleResultIdsLock);
    VisibleResultIds = std::move(ids);
}

TEST_F(ApplicationTest, TheSelectionFollowsItsItemsNeverTheirPositions) {
    Start();
    ShowRows(6);
    std::vector<int32_t> ids;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        ids = VisibleResultIds;
    }
    const auto selected = [&] { return app_->ResultRows->GetSelectAll(); };
    app_->ResultRows->SetSelectItem(2);
    app_->ResultRows->SetSelectItem(4);

    // The file of row 0 goes (another program deleted it): before the list is refreshed, a
    // right click and Enter still act on the items selected, never on their neighbours.
    DeleteFileRecord(ids[0]);
    SetVisible({ids[1], ids[2], ids[3], ids[4], ids[5]});
    EXPECT_EQ(CaptureSelection(app_->SelectedIds()), 2);
    ASSERT_EQ(CapturedSelection().size(), 2u);
    EXPECT_EQ(CapturedSelection()[0].id, ids[2]);
    EXPECT_EQ(CapturedSelection()[1].id, ids[4]);
    EXPECT_EQ(app_->CurrentSelectedId(), ids[4]);
    Refresh(*app_);  // a new count
    EXPECT_EQ(selected(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(app_->SelectedIds(), (std::vector<int32_t>{ids[2], ids[4]}));

    // The same count with other items: a file left and another came in one tick.
    const int32_t added = AddFileRecord(u"added", -1);
    SetVisible({added, ids[2], ids[3], ids[4], ids[5]});
    Refresh(*app_);
    EXPECT_EQ(selected(), (std::vector<int32_t>{1, 3}));

    // A selected file goes and a new file takes its record's slot, in the same place: the new
    // file is not selected.
    DeleteFileRecord(ids[4]);
    ASSERT_EQ(AddFileRecord(u"newcomer", -1), ids[4]);
    Refresh(*app_);
    EXPECT_EQ(selected(), (std::vector<int32_t>{1}));
    EXPECT_EQ(app_->SelectedIds(), (std::vector<int32_t>{ids[2]}));

    // After a select-all, plug-in rows that come at the top are not selected.
    app_->ResultRows->SelectAll();
    ExtraRow row;
    row.名称 = u"plug-in row";
    InsertExtraRow(u"<plug-in>", 1, row);
    SetVisible({ExtraRowId(0), added, ids[2], ids[3], ids[4], ids[5]});
    Refresh(*app_);
    EXPECT_EQ(selected(), (std::vector<int32_t>{1, 2, 3, 4, 5}));

    // Rows deleted from the list leave the selection; no other row joins it.
    SetVisible({ExtraRowId(0), ids[5]});
    Refresh(*app_);
    EXPECT_EQ(selected(), (std::vector<int32_t>{1}));
    // A new search starts with nothing selected.
    app_->OnNotice(NoticeKind::ResultsReady, Results(2, true, 0, QuerySerial.load()));
    EXPECT_TRUE(selected().empty());
    EXPECT_TRUE(app_->SelectedIds().empty());
}

TEST_F(ApplicationTest, KeyboardAndMouseSelectionsBothCountInTheHintBar) {
    Start(R"({"搜索设置":{"选择表项提示":"已选 {选择数量} 项"}})");
    ShowRows(4);
    const auto lastHint = [](const NoticeRecorder& notices) {
        std::u16string text;
        for (const NoticeRecorder::Notice& notice : notices.Notices()) {
            if (notice.kind == NoticeKind::Hints) text = notice.payload->GetText(u"左下角提示");
        }
        return text;
    };
    NoticeRecorder notices;
    app_->ResultRows->SetSelectItem(1);
    app_->OnSelectionChanged();  // the left button's release
    EXPECT_EQ(lastHint(notices), u"已选 1 项");
    app_->OnListKeyUp(kKeyA);
    EXPECT_EQ(lastHint(notices), u"已选 4 项");
    app_->OnListKeyUp(kKeyDown);
    EXPECT_EQ(lastHint(notices), u"已选 1 项");
}

TEST_F(ApplicationTest, TheListsKeys) {
    Start();
    ShowRows(5);
    struct Case {
        int32_t selectedBefore;
        int32_t key;
        std::vector<int32_t> selectedAfter;
        bool handled;
    };
    for (const Case& c : {
             Case{2, kKeyUp, {1}, false},
             Case{2, kKeyDown, {3}, false},
             Case{0, kKeyUp, {0}, false},  // at the ends the selection stays
             Case{4, kKeyDown, {4}, false},
             Case{-1, kKeyDown, {0}, false},
             Case{2, kKeyA, {0, 1, 2, 3, 4}, false},  // no modifier needed
             Case{2, kKeyEnter, {2}, false},
             Case{2, 39, {2}, false},  // any other key does nothing
         }) {
        app_->ResultRows->ClearSelection();
        app_->ResultRows->SetSelectItem(c.selectedBefore);
        EXPECT_EQ(app_->OnListKeyUp(c.key), c.handled) << c.key;
        EXPECT_EQ(app_->ResultRows->GetSelectAll(), c.selectedAfter) << c.key;
    }
    // Composed input belongs to the search box.
    app_->ResultList->setFocus();
    EXPECT_TRUE(app_->OnListKeyUp(kKeyInputMethod));
    EXPECT_TRUE(WaitUntil([&] { return app_->SearchBox->hasFocus(); }));
}

TEST_F(ApplicationTest, ARightClickOnASelectedRowKeepsTheSelection) {
    Start();
    ShowRows(5);
    app_->ResultRows->SetSelectItem(1);
    app_->ResultRows->SetSelectItem(2);
    QWidget* viewport = app_->ResultList->viewport();
    auto rightClick = [&](int32_t row) {
        const QPoint at(30, row * 50 + 20);
        QTest::mouseMove(viewport, at);
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        // The release opened the result menu; it goes, so the next click reaches the list.
        while (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    };
    rightClick(2);
    EXPECT_EQ(app_->ResultRows->GetSelectAll(), (std::vector<int32_t>{1, 2}));
    rightClick(8);  // below the last row
    EXPECT_EQ(app_->ResultRows->GetSelectAll(), (std::vector<int32_t>{1, 2}));
    rightClick(4);
    EXPECT_EQ(app_->ResultRows->GetSelectAll(), (std::vector<int32_t>{4}));
}

TEST_F(ApplicationTest, ResizingMovesTheFilterBoxAndSavesTheSize) {
    Start();
    app_->ToolbarItems.filter = new QComboBox(app_->Toolbar);
    app_->ToolbarItems.filter->setGeometry(100, 3, 160, 20);
    app_->OnMainWindowSize(900, 500);
    EXPECT_EQ(app_->ToolbarItems.filter->geometry(), QRect(900 - 160 - 20, 3, 160, 20));
    KeyValueTable saved;
    std::ifstream in(tree_.Path("Config/设置.json"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(saved.ParseText(Utf8ToUtf16(text)));
    EXPECT_EQ(saved.GetTable(u"窗口尺寸", false).GetInt(u"宽度"), 900);
    EXPECT_EQ(saved.GetTable(u"窗口尺寸", false).GetInt(u"高度"), 500);
}

TEST_F(ApplicationTest, FocusRulesWithHideOnFocusLoss) {
    Start(R"({"失去焦点隐藏窗口":true})");
    QWidget* window = app_->MainWindow.get();
    topmost_.clear();  // what showing the window did
    app_->OnMainWindowFocus();
    ASSERT_EQ(topmost_.size(), 1u);
    EXPECT_EQ(topmost_[0], std::make_pair(window, true));
    EXPECT_TRUE(WaitUntil([&] { return window->focusWidget() == app_->SearchBox; }));

    // One of the program's own windows took the focus: the window stays, no longer on top.
    ownForeground_ = true;
    app_->OnMainWindowFocusLost();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(topmost_[1], std::make_pair(window, false));

    // Another program took it: the window hides.
    ownForeground_ = false;
    app_->OnMainWindowFocusLost();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ApplicationTest, FocusRulesWithoutHideOnFocusLoss) {
    Start(R"({"失去焦点隐藏窗口":false})");
    app_->OnMainWindowFocus();
    app_->OnMainWindowFocusLost();
    EXPECT_TRUE(app_->MainWindow->isVisible());
    EXPECT_TRUE(topmost_.empty());
}

TEST_F(ApplicationTest, PluginRowsMayBringTheirOwnRowTemplate) {
    Start();
    app_->InstallHostWindow();
    const std::string rowLayout = tree_.Path("row.xml");
    std::filesystem::copy_file(kResources.toStdString() + "UI/表项布局.xml", rowLayout);
    ExtraRow own;
    own.名称 = u"own";
    own.template_ = Utf8ToUtf16(rowLayout);
    InsertExtraRow(u"<p>", 1, own);
    ExtraRow plain;
    plain.名称 = u"plain";
    InsertExtraRow(u"<p>", 1, plain);
    ExtraRow broken;  // a layout that does not load: a standard row
    broken.template_ = u"/plugins/missing.xml";
    InsertExtraRow(u"<p>", 1, broken);
    const int32_t file = AddFileRecord(u"file", -1);
    {
        std::lock_guard hold(VisibleResultIdsLock);
        VisibleResultIds = {ExtraRowId(0), ExtraRowId(1), ExtraRowId(2), file};
    }
    struct Case {
        int32_t row;
        bool replaced;
        QString file;
    };
    for (const Case& c : {Case{0, true, QString::fromStdString(rowLayout)}, Case{1, false, {}},
                          Case{2, false, {}}, Case{3, false, {}}, Case{4, false, {}}}) {
        ListItem item;
        item.row = c.row;
        EXPECT_EQ(app_->OnListTemplateCreate(item), c.replaced) << c.row;
        EXPECT_EQ(item.templateFile, c.file) << c.row;
    }
    SetHostWindow(nullptr);
}

TEST_F(ApplicationTest, EveryRowCopiesAsItsText) {
    // Ctrl+C in the list copies the current row as text; the first plug-in row (id -1) is a row
    // like any other.
    Start();
    ClearExtraRows();
    ExtraRow first;
    first.名称 = u"first";
    first.目录 = u"/plug/";
    InsertExtraRow(u"<p>", 1, first);
    ExtraRow second;
    second.名称 = u"second";
    InsertExtraRow(u"<p>", 1, second);
    const int32_t file = AddFileRecord(u"file", -1);
    {
        std::lock_guard hold(VisibleResultIdsLock);
        VisibleResultIds = {ExtraRowId(0), ExtraRowId(1), file};
    }
    app_->OnNotice(NoticeKind::ResultsReady, Results(3, true, 0, QuerySerial.load()));
    const QAbstractItemModel* rows = app_->ResultList->model();
    const auto text = [&](int row) { return rows->data(rows->index(row, 0)).toString(); };
    EXPECT_EQ(text(0), QStringLiteral("/plug/first"));
    EXPECT_EQ(text(1), QStringLiteral("second"));
    EXPECT_EQ(text(2), QString::fromStdU16String(GetRowDirectory(file) + GetRowName(file)));
    ClearExtraRows();
}

// The plug-ins the build made for the host's tests, loaded by the window's own start-up steps.
TEST_F(ApplicationTest, LoadedPluginsTakePartInSearchesAndRowEvents) {
    Start();
    app_->InstallHostWindow();
    app_->LoadPlugins(Utf8ToUtf16(TOLVANE_TEST_PLUGINS "/"));
    ASSERT_EQ(app_->Plugins.libraries().size(), 5u);

    SetQueryText(u"abc");
    const int32_t serial = QuerySerial.load();
    app_->Engine.SearchStarted.Raise(serial, u"abc");  // as the engine's query thread raises it
    const int32_t file = AddFileRecord(u"abc.txt", -1);
    app_->Engine.SearchFinished.Raise(serial, u"abc", {file}, Stopwatch());
    std::vector<std::u16string> names;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        for (const int32_t id : VisibleResultIds) names.push_back(GetRowName(id));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"from null", u"twin_a", u"found abc", u"abc.txt"}));

    // The host's services reach this window.
    const auto handle = reinterpret_cast<GetUiHandleFunction>(
        ResolveHostApi(u"t", static_cast<int32_t>(HostApiId::GetUiHandle)));
    EXPECT_EQ(handle(1, 1), reinterpret_cast<intptr_t>(app_->MainWindow.get()));
    EXPECT_EQ(handle(4, 1), reinterpret_cast<intptr_t>(app_->SearchBox));
    EXPECT_NE(handle(1, 0), 0);
    const auto submit = reinterpret_cast<SubmitSearchTextFunction>(
        ResolveHostApi(u"t", static_cast<int32_t>(HostApiId::SubmitSearchText)));
    submit(u"xyz");
    EXPECT_EQ(app_->SearchBox->text(), QStringLiteral("xyz"));
    EXPECT_EQ(CopyQueryText(), u"xyz");

    app_->UnloadPlugins();
    EXPECT_TRUE(app_->Plugins.libraries().empty());
    EXPECT_EQ(CurrentHostWindow(), nullptr);
    ClearSubscriptions();
}

TEST_F(ApplicationTest, ResultNoticesOfTheCurrentAndOfAnOldSearch) {
    Start(R"({"搜索设置":{"搜索成功提示":"找到{成员数}个, 用时{搜索耗时}秒"}})");
    SetQueryText(u"abc");
    const int32_t current = QuerySerial.load();
    app_->HintBar->setText(QStringLiteral("before"));

    // An old search's notice sets the row count and nothing else.
    app_->OnNotice(NoticeKind::ResultsReady, Results(7, true, 10, current - 1));
    EXPECT_EQ(app_->ResultRows->RowCount(), 7);
    EXPECT_EQ(Hint(), u"before");

    app_->OnNotice(NoticeKind::ResultsReady, Results(1234, true, 1500, current));
    EXPECT_EQ(app_->ResultRows->RowCount(), 1234);
    EXPECT_EQ(app_->ListRowCount, 1234);
    EXPECT_EQ(Hint(), u"找到1234个, 用时1.5秒");

    app_->OnNotice(NoticeKind::ResultsReady, Results(0, true, 0, current));
    EXPECT_EQ(Hint(), u"😞没有找到想要的资源哦..");

    app_->OnNotice(NoticeKind::Searching, nullptr);
    EXPECT_EQ(app_->ResultRows->RowCount(), 0);
    EXPECT_EQ(Hint(), u"正在搜索...");
}

TEST_F(ApplicationTest, TitleAndHintNotices) {
    Start();
    struct Case {
        std::u16string text;
        QString title;
    };
    for (const Case& c : {Case{u"正在枚举/home盘", QStringLiteral("正在枚举/home盘  -  Tolvane")},
                          Case{u"", QStringLiteral("Tolvane")}}) {
        auto payload = std::make_unique<KeyValueTable>();
        payload->SetText(u"修改为程序标题", c.text);
        app_->OnNotice(NoticeKind::Title, std::move(payload));
        EXPECT_EQ(app_->MainWindow->windowTitle(), c.title);
    }
    auto hint = std::make_unique<KeyValueTable>();
    hint->SetText(u"左下角提示", u"选中 3 项");
    app_->OnNotice(NoticeKind::Hints, std::move(hint));
    EXPECT_EQ(Hint(), u"选中 3 项");
    app_->OnNotice(NoticeKind::Title, nullptr);  // a notice without its payload changes nothing
    EXPECT_EQ(app_->MainWindow->windowTitle(), QStringLiteral("Tolvane"));
}

TEST_F(ApplicationTest, SortButtonsToggleTheirDirection) {
    Start();
    auto caption = [&](int32_t i) { return app_->ToolbarItems.sortButtons[static_cast<size_t>(i)]->text(); };
    app_->OnSortButton(kPrioritySortButton);  // what the record count does at start-up
    EXPECT_EQ(caption(6), QStringLiteral("优先级 ↓"));
    app_->ToolbarItems.sortButtons[1]->click();
    EXPECT_EQ(caption(1), QStringLiteral("名称 ↑"));
    EXPECT_EQ(caption(6), QStringLiteral("优先级"));
    app_->ToolbarItems.sortButtons[1]->click();
    EXPECT_EQ(caption(1), QStringLiteral("名称 ↓"));
    app_->ToolbarItems.sortButtons[2]->click();
    EXPECT_EQ(caption(2), QStringLiteral("目录 ↑"));
    EXPECT_EQ(caption(1), QStringLiteral("名称"));
}

}  // namespace
}  // namespace tolvane
