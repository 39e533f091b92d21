#include "app/ui/search_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numeric>

#include "app/core/query_globals.h"
#include "app/core/settings.h"
#include "app/index/build/test_tree.h"
#include "app/index/engine_test_util.h"
#include "app/index/query/sort_and_rows.h"
#include "app/pluginhost/host_api.h"
#include "app/pluginhost/host_window.h"
#include "app/pluginhost/subscriptions.h"
#include "app/pluginhost/ui_services.h"
#include "app/results/extra_rows.h"
#include "app/results/result_list.h"
#include "app/ui/application_test_fixture.h"
#include "app/ui/result_menu.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "sdk/testing/markup_texts.h"
#include "uikit/key_codes.h"
#include "uikit/kit_test_support.h"
#include "uikit/virtual_list_view.h"
#include "uikit/window_state.h"

namespace tolvane {
namespace {

using namespace testing_util;

using namespace ui_test;

// The window as the application builds it from the shipped layouts.
class SearchWindowTest : public ApplicationFixture {
  protected:
    // Adds a plug-in row "own" (mark "<p>") whose layout is a copy of the shipped row layout;
    // returns the copy's path.
    std::string InsertRowWithOwnLayout() {
        const std::string rowLayout = tree_.Path("row.xml");
        std::filesystem::copy_file(kResources.toStdString() + "UI/表项布局.xml", rowLayout);
        ExtraRow own;
        own.名称 = u"own";
        own.template_ = Utf8ToUtf16(rowLayout);
        InsertExtraRow(u"<p>", 1, own);
        return rowLayout;
    }
};

TEST_F(SearchWindowTest, TheLayoutsElementsAreFoundAndBound) {
    Start();
    EXPECT_NE(app_->Window().MenuBar(), nullptr);
    EXPECT_NE(app_->Window().Toolbar(), nullptr);
    ASSERT_NE(app_->Window().SearchBox(), nullptr);
    ASSERT_NE(app_->Window().HintBar(), nullptr);
    ASSERT_NE(app_->Window().ResultRows(), nullptr);
    EXPECT_TRUE(app_->Window().ResultRows()->HasItemTemplate());
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_EQ(tray_->tip, QStringLiteral("Tolvane"));

    // Each change the user makes is one new search; the hint shows it at once.
    const int32_t before = QuerySerial.load();
    QTest::keyClicks(app_->Window().SearchBox(), "ab");
    EXPECT_EQ(QuerySerial.load(), before + 2);
    EXPECT_EQ(CopyQueryText(), u"ab");
    EXPECT_EQ(Hint(), u"正在搜索:ab");

    // Text set by the program starts its one search and leaves the hint alone.
    app_->Window().SetSearchText(u"记事本");
    EXPECT_EQ(QuerySerial.load(), before + 3);
    EXPECT_EQ(app_->Window().SearchBox()->text(), QStringLiteral("记事本"));
    EXPECT_EQ(Hint(), u"正在搜索:ab");
    app_->Window().SetSearchText(nullptr);
    EXPECT_EQ(QuerySerial.load(), before + 4);
    EXPECT_EQ(CopyQueryText(), u"");
}

TEST_F(SearchWindowTest, PastedLineBreaksAreSearchedAsTheBlanksTheBoxShows) {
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
        app_->Window().SearchBox()->clear();
        QGuiApplication::clipboard()->setText(c.pasted);
        app_->Window().SearchBox()->paste();
        EXPECT_EQ(CopyQueryText(), c.searched);
        EXPECT_EQ(app_->Window().SearchBox()->text().toStdU16String(), c.searched);
        EXPECT_EQ(app_->Window().SearchBox()->cursorPosition(), static_cast<int>(c.searched.size()));
    }
    // Typing on after the paste goes on where the cursor was.
    QTest::keyClicks(app_->Window().SearchBox(), "z");
    EXPECT_EQ(CopyQueryText(), u"plain textz");
}

TEST_F(SearchWindowTest, ALongSearchTextNeverWidensTheWindow) {
    // The hint line repeats the search text; a pasted page of text must not stretch the window
    // past the screen (its size is also what the settings keep).
    Start();
    app_->Window().MainWindow()->resize(800, 600);
    QCoreApplication::processEvents();
    app_->Window().SearchBox()->setText(QString(20000, u'x'));
    app_->Window().OnQueryTextChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(app_->Window().MainWindow()->size(), QSize(800, 600));
    EXPECT_LE(app_->Window().MainWindow()->minimumSizeHint().width(), 800);
}

TEST_F(SearchWindowTest, TheListKeepsItsPlaceWhateverTheHintLineShows) {
    // The hint line changes with every keystroke (the text searched, the count found, nothing,
    // a sad face): a line whose height followed its text moved the list's lower edge each time,
    // and the whole list was laid out and painted again while the search ran.
    Start();
    QWidget* window = app_->Window().MainWindow();
    window->resize(800, 600);
    window->show();
    QCoreApplication::processEvents();
    const QRect place = app_->Window().ResultList()->geometry();
    for (const char16_t* hint : {u"正在搜索:co", u"", u"😞没有找到想要的资源哦..", u"找到1234个, 用时0.01秒",
                                 u"plain ascii", u""}) {
        auto payload = std::make_unique<KeyValueTable>();
        payload->SetText(u"左下角提示", hint);
        app_->Window().OnNotice(NoticeKind::Hints, std::move(payload));
        QCoreApplication::processEvents();
        EXPECT_EQ(app_->Window().ResultList()->geometry(), place) << Utf16ToUtf8(hint);
    }
}

// The hint line and the title show what plug-ins send (names of folders among them) as written,
// never as markup.
TEST_F(SearchWindowTest, TheHintLineAndTitleShowMarkupAsWritten) {
    Start();
    for (const std::u16string& text : plugin_testing::MarkupTexts()) {
        auto payload = std::make_unique<KeyValueTable>();
        payload->SetText(u"左下角提示", text);
        app_->Window().OnNotice(NoticeKind::Hints, std::move(payload));
        plugin_testing::ExpectShownAsPlainText(*app_->Window().HintBar(), text);
        auto title = std::make_unique<KeyValueTable>();
        title->SetText(u"修改为程序标题", text);
        app_->Window().OnNotice(NoticeKind::Title, std::move(title));
        plugin_testing::ExpectTitleAsWritten(*app_->Window().MainWindow(), text + u"  -  Tolvane");
    }
}

TEST_F(SearchWindowTest, AnAnswerRepaintsTheListOnceAndNothingAroundIt) {
    // Each keystroke's answer redraws the rows, once; the menu, the toolbar and the search box
    // are as they were (the whole window redrawn with every answer made each one cost more).
    Start();
    ShowRows(40);
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
    PaintRecorder list(app_->Window().ResultList()->viewport());
    PaintRecorder toolbar(app_->Window().Toolbar());
    PaintRecorder menu(app_->Window().MenuBar());
    for (const int32_t count : {40, 12, 0, 40}) {
        list.Clear();
        toolbar.Clear();
        menu.Clear();
        app_->Window().OnNotice(NoticeKind::ClearList, nullptr);
        app_->Window().OnNotice(NoticeKind::ResultsReady, Results(count, true, 3, QuerySerial.load()));
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(list.paints, 1) << count;
        EXPECT_EQ(toolbar.paints, 0) << count;
        EXPECT_EQ(menu.paints, 0) << count;
    }
}

TEST_F(SearchWindowTest, TheFilterBoxNeverCoversASortButton) {
    // The filter box follows the window's right edge; narrowed too far, it lay over the sort
    // buttons, which could no longer be read or clicked.
    Start();
    ASSERT_NE(app_->Window().ToolbarItems().filter, nullptr);
    QWidget* window = app_->Window().MainWindow();
    window->show();
    for (const int width : {200, 500, 700, 800, 1400}) {
        SCOPED_TRACE(width);
        window->resize(width, 600);
        QCoreApplication::processEvents();
        const QWidget* combo = app_->Window().ToolbarItems().filter;
        const QRect filter(combo->mapTo(window, QPoint(0, 0)), combo->size());
        EXPECT_LE(filter.right(), window->width());
        for (const QPushButton* button : app_->Window().ToolbarItems().sortButtons) {
            ASSERT_NE(button, nullptr);
            if (!button->isVisible()) continue;
            const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
            EXPECT_FALSE(place.intersects(filter)) << button->text().toStdString();
        }
    }
}

TEST_F(SearchWindowTest, TheTimerRefreshesOrAnnouncesTheNewCount) {
    Start();
    ShowRows(3);
    app_->Window().ResultRows()->SetSelectItem(1);
    NoticeRecorder notices;

    app_->Window().OnUiTimer();  // nothing changed
    EXPECT_EQ(notices.Notices().size(), 0u);

    ListDirty = 1;  // same count: refreshed in place, the selection stays
    app_->Window().OnUiTimer();
    EXPECT_EQ(ListDirty.load(), 0);
    EXPECT_EQ(notices.Notices().size(), 0u);
    EXPECT_EQ(app_->Window().ResultRows()->GetSelectAll(), (std::vector<int32_t>{1}));

    {
        std::lock_guard hold(VisibleResultIdsLock);
        VisibleResultIds.Edit().push_back(VisibleResultIds.front());
    }
    ListDirty = 1;  // another count: a results notice without scrolling
    app_->Window().OnUiTimer();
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
    app_->Window().ResultRows()->SetSelectItem(0);
    app_->Window().ResultRows()->SetSelectItem(2);
    app_->Window().OnNotice(NoticeKind::ClearList, nullptr);
    app_->Window().OnNotice(NoticeKind::ResultsReady, std::make_unique<KeyValueTable>(*results.payload));
    EXPECT_EQ(app_->Window().ResultRows()->RowCount(), 4);
    EXPECT_EQ(app_->Window().ResultRows()->GetSelectAll(), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(SearchWindowTest, ARefreshKeepsALargeSelectionInOneStep) {
    // A file changing while a large result is selected (all of it after "A") re-applies the
    // selection; a row at a time, a million rows held the window for hours.
    Start();
    constexpr int32_t kRows = 300000;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        std::vector<int32_t>& list = VisibleResultIds.Edit();
        list.resize(kRows);
        std::iota(list.begin(), list.end(), 0);
    }
    app_->Window().OnNotice(NoticeKind::ResultsReady, Results(kRows, true, 0, QuerySerial.load()));
    QItemSelectionModel* model = app_->Window().ResultList()->selectionModel();
    QAbstractItemModel* rows = app_->Window().ResultList()->model();
    QItemSelection selection(rows->index(0, 0), rows->index(199999, 0));
    for (int32_t row = 200000; row < kRows; row += 10)
        selection.append(QItemSelectionRange(rows->index(row, 0)));
    model->select(selection, QItemSelectionModel::Select);
    ASSERT_EQ(app_->Window().ResultRows()->GetSelectCount(), 210000);

    int changes = 0;
    QObject::connect(model, &QItemSelectionModel::selectionChanged, [&] { ++changes; });
    app_->Window().OnNotice(NoticeKind::ClearList, nullptr);
    app_->Window().OnNotice(NoticeKind::ResultsReady, Results(kRows, false, 0, QuerySerial.load()));
    EXPECT_EQ(changes, 1);
    const std::vector<int32_t> kept = app_->Window().ResultRows()->GetSelectAll();
    ASSERT_EQ(kept.size(), 210000u);
    EXPECT_EQ(kept[199999], 199999);
    EXPECT_EQ(kept[200001], 200010);
    EXPECT_EQ(kept.back(), 299990);
    EXPECT_EQ(app_->Window().ResultRows()->GetSelectItem(), 0);  // the same item as before
}

// The list after another part of the program changed VisibleResultIds, as the window's timer
// and the notices it posts leave it.
void Refresh(Application& app) {
    NoticeRecorder notices;
    ListDirty = 1;
    app.Window().OnUiTimer();
    for (const NoticeRecorder::Notice& notice : notices.Notices()) {
        app.Window().OnNotice(notice.kind,
                     notice.payload ? std::make_unique<KeyValueTable>(*notice.payload) : nullptr);
    }
}

void SetVisible(std::vector<int32_t> ids) {
    std::lock_guard hold(VisibleResultIdsLock);
    VisibleResultIds = std::move(ids);
}

TEST_F(SearchWindowTest, TheSelectionFollowsItsItemsNeverTheirPositions) {
    Start();
    ShowRows(6);
    std::vector<int32_t> ids;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        ids.assign(VisibleResultIds.begin(), VisibleResultIds.end());
    }
    const auto selected = [&] { return app_->Window().ResultRows()->GetSelectAll(); };
    app_->Window().ResultRows()->SetSelectItem(2);
    app_->Window().ResultRows()->SetSelectItem(4);

    // The file of row 0 goes (another program deleted it): before the list is refreshed, a
    // right click and Enter still act on the items selected, never on their neighbours.
    DeleteFileRecord(ids[0]);
    SetVisible({ids[1], ids[2], ids[3], ids[4], ids[5]});
    EXPECT_EQ(CaptureSelection(app_->Window().SelectedIds()), 2);
    ASSERT_EQ(CapturedSelection().size(), 2u);
    EXPECT_EQ(CapturedSelection()[0].id, ids[2]);
    EXPECT_EQ(CapturedSelection()[1].id, ids[4]);
    EXPECT_EQ(app_->Window().CurrentSelectedId(), ids[4]);
    Refresh(*app_);  // a new count
    EXPECT_EQ(selected(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(app_->Window().SelectedIds(), (std::vector<int32_t>{ids[2], ids[4]}));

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
    EXPECT_EQ(app_->Window().SelectedIds(), (std::vector<int32_t>{ids[2]}));

    // After a select-all, plug-in rows that come at the top are not selected.
    app_->Window().ResultRows()->SelectAll();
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
    QuerySerial.fetch_add(1);
    app_->Window().OnNotice(NoticeKind::ResultsReady, Results(2, true, 0, QuerySerial.load()));
    EXPECT_TRUE(selected().empty());
    EXPECT_TRUE(app_->Window().SelectedIds().empty());
}

// A sort button answers the same search again in another order: the selected files stay
// selected wherever they went, so that the row menu then acts on them.
TEST_F(SearchWindowTest, ANewOrderOfTheSameSearchKeepsTheSelection) {
    Start();
    ShowRows(4);
    std::vector<int32_t> ids;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        ids.assign(VisibleResultIds.begin(), VisibleResultIds.end());
    }
    app_->Window().ResultRows()->SetSelectItem(1);
    SetVisible({ids[3], ids[2], ids[1], ids[0]});
    app_->Window().OnNotice(NoticeKind::ResultsReady, Results(4, true, 0, QuerySerial.load()));
    EXPECT_EQ(app_->Window().ResultRows()->GetSelectAll(), (std::vector<int32_t>{2}));
    EXPECT_EQ(app_->Window().SelectedIds(), (std::vector<int32_t>{ids[1]}));
    EXPECT_EQ(app_->Window().CurrentSelectedId(), ids[1]);
}

TEST_F(SearchWindowTest, KeyboardAndMouseSelectionsBothCountInTheHintBar) {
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
    app_->Window().ResultRows()->SetSelectItem(1);
    app_->Window().OnSelectionChanged();  // the left button's release
    EXPECT_EQ(lastHint(notices), u"已选 1 项");
    app_->Window().OnListKeyUp(kKeyA);
    EXPECT_EQ(lastHint(notices), u"已选 4 项");
    app_->Window().OnListKeyUp(kKeyDown);
    EXPECT_EQ(lastHint(notices), u"已选 1 项");
}

TEST_F(SearchWindowTest, TheListsKeys) {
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
        app_->Window().ResultRows()->ClearSelection();
        app_->Window().ResultRows()->SetSelectItem(c.selectedBefore);
        EXPECT_EQ(app_->Window().OnListKeyUp(c.key), c.handled) << c.key;
        EXPECT_EQ(app_->Window().ResultRows()->GetSelectAll(), c.selectedAfter) << c.key;
    }
    // Composed input belongs to the search box.
    app_->Window().ResultList()->setFocus();
    EXPECT_TRUE(app_->Window().OnListKeyUp(kKeyInputMethod));
    EXPECT_TRUE(WaitUntil([&] { return app_->Window().SearchBox()->hasFocus(); }));
}

// Enter in the search box selects the top row; the release of an Enter pressed in a question box
// (that answered "delete?") reaches the box once the focus is back, and must select nothing.
TEST_F(SearchWindowTest, OnlyAnEnterPressedInTheSearchBoxSelectsTheTopRow) {
    Start();
    ShowRows(3);
    QLineEdit* box = app_->Window().SearchBox();
    box->setFocus();
    QTest::keyRelease(box, Qt::Key_Return);
    EXPECT_TRUE(app_->Window().ResultRows()->GetSelectAll().empty());
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(app_->Window().ResultRows()->GetSelectAll(), (std::vector<int32_t>{0}));
}

TEST_F(SearchWindowTest, ARightClickOnASelectedRowKeepsTheSelection) {
    Start();
    ShowRows(5);
    app_->Window().ResultRows()->SetSelectItem(1);
    app_->Window().ResultRows()->SetSelectItem(2);
    QWidget* viewport = app_->Window().ResultList()->viewport();
    auto rightClick = [&](int32_t row) {
        const QPoint at(30, row * 50 + 20);
        QTest::mouseMove(viewport, at);
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        // The release opened the result menu; it goes, so the next click reaches the list.
        while (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    };
    rightClick(2);
    EXPECT_EQ(app_->Window().ResultRows()->GetSelectAll(), (std::vector<int32_t>{1, 2}));
    rightClick(8);  // below the last row
    EXPECT_EQ(app_->Window().ResultRows()->GetSelectAll(), (std::vector<int32_t>{1, 2}));
    rightClick(4);
    EXPECT_EQ(app_->Window().ResultRows()->GetSelectAll(), (std::vector<int32_t>{4}));
}

TEST_F(SearchWindowTest, ResizingMovesTheFilterBoxAndSavesTheSize) {
    Start();
    QComboBox* filter = app_->Window().ToolbarItems().filter;
    ASSERT_NE(filter, nullptr);
    filter->setGeometry(100, 3, 160, 20);
    app_->Window().OnMainWindowSize(900, 500);
    EXPECT_EQ(filter->geometry(), QRect(900 - 160 - 20, 3, 160, 20));
    KeyValueTable saved;
    std::ifstream in(tree_.Path("Config/设置.json"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(saved.ParseText(Utf8ToUtf16(text)));
    EXPECT_EQ(saved.GetTable(u"窗口尺寸", false).GetInt(u"宽度"), 900);
    EXPECT_EQ(saved.GetTable(u"窗口尺寸", false).GetInt(u"高度"), 500);
}

// Only a size the user gives the window is kept: not one it gets while hidden, nor one
// filling the whole width or height its screen leaves to windows (a tiling window manager's
// share, a screen smaller than the window).
TEST_F(SearchWindowTest, OnlyASizeTheUserGaveIsSaved) {
    Start();
    QWidget* window = app_->Window().MainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto saved = [&] {
        KeyValueTable document;
        std::ifstream in(tree_.Path("Config/设置.json"));
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        document.ParseText(Utf8ToUtf16(text));
        const KeyValueTable size = document.GetTable(u"窗口尺寸", false);
        return QSize(size.GetInt(u"宽度"), size.GetInt(u"高度"));
    };
    const auto resize = [&](QSize size) {
        window->resize(size);
        QCoreApplication::processEvents();
    };
    const QSize area = window->screen()->availableGeometry().size();
    // A size the window's layout allows, smaller than the screen.
    const QSize user = window->minimumSize().expandedTo(window->minimumSizeHint()) + QSize(10, 10);
    ASSERT_TRUE(user.width() < area.width() - 20 && user.height() < area.height() - 20);
    resize(user);
    EXPECT_EQ(saved(), user);
    resize({area.width(), user.height()});
    resize({user.width(), area.height()});
    EXPECT_EQ(saved(), user);
    window->hide();
    resize(user + QSize(8, 8));
    EXPECT_EQ(saved(), user);
}

// A size kept from a larger screen or a smaller scale opens within the screen.
TEST_F(SearchWindowTest, AStoredSizeLargerThanTheScreenOpensWithinIt) {
    Start();
    QWidget* window = app_->Window().MainWindow();
    window->hide();
    const QSize area = window->screen()->availableGeometry().size();
    ResizeWithinScreen(window, area * 2);
    EXPECT_LE(window->width(), area.width());
    EXPECT_LE(window->height(), area.height());
    const QSize fits = window->minimumSize().expandedTo(window->minimumSizeHint()) + QSize(10, 10);
    ResizeWithinScreen(window, fits);
    EXPECT_EQ(window->size(), fits);
}

// A fast typist after the hot key: the window is shown, the keys reach the search box before its
// activation comes through, and the focus arrives after them. The old text goes as if the keys
// had come after the focus, and what was typed is not selected afterwards (the next key would
// replace it).
TEST_F(SearchWindowTest, KeysTypedBeforeTheActivationReplaceTheOldText) {
    Start();
    QWidget* window = app_->Window().MainWindow();
    QLineEdit* box = app_->Window().SearchBox();
    QApplication::setActiveWindow(window);
    box->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return box->hasFocus(); }));
    QTest::keyClicks(box, "old");

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(WaitUntil([&] { return !box->hasFocus(); }));
    QCoreApplication::processEvents();
    QTest::keyClicks(box, "con");
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(WaitUntil([&] { return box->hasFocus(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(box->text(), QStringLiteral("con"));
    EXPECT_FALSE(box->hasSelectedText());
    QTest::keyClicks(box, "fig");
    EXPECT_EQ(CopyQueryText(), u"config");

    // The focus coming back with nothing typed meanwhile selects the whole text, as before.
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(WaitUntil([&] { return !box->hasFocus(); }));
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(WaitUntil([&] { return box->hasFocus(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(box->selectedText(), QStringLiteral("config"));
}

TEST_F(SearchWindowTest, FocusRulesWithHideOnFocusLoss) {
    Start(R"({"失去焦点隐藏窗口":true})");
    QWidget* window = app_->Window().MainWindow();
    topmost_.clear();  // what showing the window did
    app_->Window().OnMainWindowFocus();
    ASSERT_EQ(topmost_.size(), 1u);
    EXPECT_EQ(topmost_[0], std::make_pair(window, true));
    EXPECT_TRUE(WaitUntil([&] { return window->focusWidget() == app_->Window().SearchBox(); }));

    // One of the program's own windows took the focus: the window stays, no longer on top.
    ownForeground_ = true;
    app_->Window().OnMainWindowFocusLost();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(topmost_[1], std::make_pair(window, false));

    // Another program took it: the window hides.
    ownForeground_ = false;
    app_->Window().OnMainWindowFocusLost();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SearchWindowTest, FocusRulesWithoutHideOnFocusLoss) {
    Start(R"({"失去焦点隐藏窗口":false})");
    app_->Window().OnMainWindowFocus();
    app_->Window().OnMainWindowFocusLost();
    EXPECT_TRUE(app_->Window().MainWindow()->isVisible());
    EXPECT_TRUE(topmost_.empty());
}

TEST_F(SearchWindowTest, PluginRowsMayBringTheirOwnRowTemplate) {
    Start();
    app_->InstallHostWindow();
    const std::string rowLayout = InsertRowWithOwnLayout();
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
        EXPECT_EQ(app_->Window().OnListTemplateCreate(item), c.replaced) << c.row;
        EXPECT_EQ(item.templateFile, c.file) << c.row;
    }
    SetHostWindow(nullptr);
}

// What the item-created callback of the next test does: it may call any host function.
struct ItemCreatedProbe {
    int32_t calls = 0;
    std::function<void()> action;
};

int32_t OnItemCreatedProbe(void* userData, int32_t, int32_t, void* itemTemplate, const char16_t*,
                           const char16_t*, const char16_t*) {
    auto& probe = *static_cast<ItemCreatedProbe*>(userData);
    ++probe.calls;
    EXPECT_NE(itemTemplate, nullptr);
    if (probe.action) probe.action();
    return 0;
}

TEST_F(SearchWindowTest, TheItemCreatedEventComesAfterThePaintAndMayEmptyTheList) {
    // A plug-in row with a layout of its own; its plug-in, told that the row's item was made,
    // submits a new search and opens a box, whose event loop gives the list that search's answer
    // (a new row count empties the list's items) before the callback returns.
    Start();
    app_->InstallHostWindow();
    ClearExtraRows();
    InsertRowWithOwnLayout();
    const int32_t file = AddFileRecord(u"file", -1);
    {
        std::lock_guard hold(VisibleResultIdsLock);
        VisibleResultIds = {ExtraRowId(0), file};
    }
    app_->Window().OnNotice(NoticeKind::ResultsReady, Results(2, true, 0, QuerySerial.load()));
    ItemCreatedProbe probe;
    probe.action = [&] {
        SubmitSearchText(u"file");
        {
            std::lock_guard hold(VisibleResultIdsLock);
            VisibleResultIds = {file};
        }
        app_->Window().OnNotice(NoticeKind::ResultsReady, Results(1, true, 0, QuerySerial.load()));
        PostNotification(0, u"title", u"text", 1, nullptr, nullptr, 1, 0);
    };
    ASSERT_EQ(SubscribeEvent(u"<p>", HostEventItemCreated,
                             reinterpret_cast<HostEventCallback>(&OnItemCreatedProbe), &probe),
              1);
    QWidget* viewport = app_->Window().ResultList()->viewport();
    viewport->repaint();
    EXPECT_EQ(probe.calls, 0);  // never inside the paint
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.calls == 1; }, 10000));
    EXPECT_EQ(app_->Window().ResultRows()->RowCount(), 1);
    EXPECT_EQ(boxes_.Count(), 1u);
    viewport->repaint();  // the file row alone: no plug-in hears of it
    QCoreApplication::processEvents();
    EXPECT_EQ(probe.calls, 1);
    ClearSubscriptions();
    ClearExtraRows();
    SetHostWindow(nullptr);
}

TEST_F(SearchWindowTest, EveryRowCopiesAsItsText) {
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
    app_->Window().OnNotice(NoticeKind::ResultsReady, Results(3, true, 0, QuerySerial.load()));
    const QAbstractItemModel* rows = app_->Window().ResultList()->model();
    const auto text = [&](int row) { return rows->data(rows->index(row, 0)).toString(); };
    EXPECT_EQ(text(0), QStringLiteral("/plug/first"));
    EXPECT_EQ(text(1), QStringLiteral("second"));
    EXPECT_EQ(text(2), QString::fromStdU16String(GetRowDirectory(file) + GetRowName(file)));
    ClearExtraRows();
}

// First rows shown ahead of a whole answer leave the hint bar to the search; the whole answer,
// which begins with them, grows the list behind them, the selection kept.
TEST_F(SearchWindowTest, AWholeAnswerGrowsTheListItsFirstRowsStarted) {
    Start(R"({"搜索设置":{"搜索成功提示":"找到{成员数}个, 用时{搜索耗时}秒"}})");
    SetQueryText(u"abc");
    const int32_t current = QuerySerial.load();
    app_->Window().HintBar()->setText(QStringLiteral("searching"));
    {
        std::lock_guard hold(VisibleResultIdsLock);
        VisibleResultIds = {0, 1, 2, 3, 4};
    }
    std::unique_ptr<KeyValueTable> first = Results(5, true, 0, current);
    first->SetBool(u"首屏", true);
    app_->Window().OnNotice(NoticeKind::ClearList, nullptr);
    app_->Window().OnNotice(NoticeKind::ResultsReady, std::move(first));
    EXPECT_EQ(app_->Window().ResultRows()->RowCount(), 5);
    EXPECT_EQ(Hint(), u"searching");
    app_->Window().ResultRows()->SetSelection({2}, 2);

    {
        std::lock_guard hold(VisibleResultIdsLock);
        VisibleResultIds = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    }
    std::unique_ptr<KeyValueTable> whole = Results(10, false, 1500, current);
    whole->SetBool(u"续接", true);
    app_->Window().OnNotice(NoticeKind::ResultsReady, std::move(whole));
    EXPECT_EQ(app_->Window().ResultRows()->RowCount(), 10);
    EXPECT_EQ(app_->Window().ListRowCount(), 10);
    EXPECT_EQ(app_->Window().ResultRows()->GetSelectItem(), 2);
    EXPECT_EQ(Hint(), u"找到10个, 用时1.5秒");

    // A list emptied in between (the busy notice) is filled anew, not grown from nothing.
    first = Results(5, true, 0, current);
    first->SetBool(u"首屏", true);
    app_->Window().OnNotice(NoticeKind::ClearList, nullptr);
    app_->Window().OnNotice(NoticeKind::ResultsReady, std::move(first));
    app_->Window().ResultRows()->SetSelection({2}, 2);
    app_->Window().OnNotice(NoticeKind::Searching, nullptr);
    whole = Results(10, false, 1500, current);
    whole->SetBool(u"续接", true);
    QSignalSpy reset(app_->Window().ResultList()->model(), &QAbstractItemModel::modelReset);
    app_->Window().OnNotice(NoticeKind::ResultsReady, std::move(whole));
    EXPECT_EQ(app_->Window().ResultRows()->RowCount(), 10);
    EXPECT_EQ(reset.count(), 1);
}

TEST_F(SearchWindowTest, ResultNoticesOfTheCurrentAndOfAnOldSearch) {
    Start(R"({"搜索设置":{"搜索成功提示":"找到{成员数}个, 用时{搜索耗时}秒"}})");
    SetQueryText(u"abc");
    const int32_t current = QuerySerial.load();
    app_->Window().HintBar()->setText(QStringLiteral("before"));

    // An old search's notice sets the row count and nothing else.
    app_->Window().OnNotice(NoticeKind::ResultsReady, Results(7, true, 10, current - 1));
    EXPECT_EQ(app_->Window().ResultRows()->RowCount(), 7);
    EXPECT_EQ(Hint(), u"before");

    app_->Window().OnNotice(NoticeKind::ResultsReady, Results(1234, true, 1500, current));
    EXPECT_EQ(app_->Window().ResultRows()->RowCount(), 1234);
    EXPECT_EQ(app_->Window().ListRowCount(), 1234);
    EXPECT_EQ(Hint(), u"找到1234个, 用时1.5秒");

    app_->Window().OnNotice(NoticeKind::ResultsReady, Results(0, true, 0, current));
    EXPECT_EQ(Hint(), u"😞没有找到想要的资源哦..");

    app_->Window().OnNotice(NoticeKind::Searching, nullptr);
    EXPECT_EQ(app_->Window().ResultRows()->RowCount(), 0);
    EXPECT_EQ(Hint(), u"正在搜索...");
}

TEST_F(SearchWindowTest, TitleAndHintNotices) {
    Start();
    struct Case {
        std::u16string text;
        QString title;
    };
    for (const Case& c : {Case{u"正在枚举/home盘", QStringLiteral("正在枚举/home盘  -  Tolvane")},
                          Case{u"", QStringLiteral("Tolvane")}}) {
        auto payload = std::make_unique<KeyValueTable>();
        payload->SetText(u"修改为程序标题", c.text);
        app_->Window().OnNotice(NoticeKind::Title, std::move(payload));
        EXPECT_EQ(app_->Window().MainWindow()->windowTitle(), c.title);
    }
    auto hint = std::make_unique<KeyValueTable>();
    hint->SetText(u"左下角提示", u"选中 3 项");
    app_->Window().OnNotice(NoticeKind::Hints, std::move(hint));
    EXPECT_EQ(Hint(), u"选中 3 项");
    app_->Window().OnNotice(NoticeKind::Title, nullptr);  // a notice without its payload changes nothing
    EXPECT_EQ(app_->Window().MainWindow()->windowTitle(), QStringLiteral("Tolvane"));
}

TEST_F(SearchWindowTest, SortButtonsToggleTheirDirection) {
    Start();
    auto caption = [&](int32_t i) { return app_->Window().ToolbarItems().sortButtons[static_cast<size_t>(i)]->text(); };
    app_->Window().OnSortButton(kPrioritySortButton);  // what the record count does at start-up
    EXPECT_EQ(caption(6), QStringLiteral("优先级 ↓"));
    app_->Window().ToolbarItems().sortButtons[1]->click();
    EXPECT_EQ(caption(1), QStringLiteral("名称 ↑"));
    EXPECT_EQ(caption(6), QStringLiteral("优先级"));
    app_->Window().ToolbarItems().sortButtons[1]->click();
    EXPECT_EQ(caption(1), QStringLiteral("名称 ↓"));
    app_->Window().ToolbarItems().sortButtons[2]->click();
    EXPECT_EQ(caption(2), QStringLiteral("目录 ↑"));
    EXPECT_EQ(caption(1), QStringLiteral("名称"));
}

}  // namespace
}  // namespace tolvane
