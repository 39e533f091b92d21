#include "app/ui/application.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include "app/core/query_globals.h"
#include "app/core/settings.h"
#include "app/icons/desktop_icons.h"
#include "app/index/build/test_tree.h"
#include "app/index/engine_test_util.h"
#include "app/index/query/sort_and_rows.h"
#include "app/index/table/file_filters.h"
#include "app/index/table/file_table.h"
#include "app/pluginhost/host_api.h"
#include "app/pluginhost/host_window.h"
#include "app/pluginhost/subscriptions.h"
#include "app/results/extra_rows.h"
#include "app/results/result_list.h"
#include "app/ui/application_test_fixture.h"
#include "uikit/ui_thread.h"
#include "app/ui/result_menu.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "uikit/key_codes.h"
#include "uikit/notify_popup.h"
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

TEST_F(ApplicationTest, ClosingHidesTheWindowUntilTheExitCommand) {
    Start();
    ASSERT_TRUE(app_->TrayShown());
    app_->Window().MainWindow()->close();
    EXPECT_FALSE(app_->Window().MainWindow()->isVisible());
    EXPECT_FALSE(app_->ExitRequested());

    app_->OnPopupCommand(kTrayCommandShow);
    EXPECT_TRUE(app_->Window().MainWindow()->isVisible());

    // The exit command removes the tray icon and closes the window for good, ending the loop,
    // even while another window of the program (a plug-in's, busy) refuses to close.
    QWidget busyWindow;
    busyWindow.installEventFilter(new RefuseClose(&busyWindow));
    busyWindow.show();
    QTimer::singleShot(0, [this] { app_->OnPopupCommand(kTrayCommandExit); });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(app_->ExitRequested());
    EXPECT_EQ(tray_->removes, 1);
    EXPECT_FALSE(app_->Window().MainWindow()->isVisible());
    EXPECT_TRUE(exits_.empty());
}

// A tray may come after the program (a panel started later at log-in) and go and come again (a
// panel restarted): until it is there, the program behaves as without one.
TEST_F(ApplicationTest, WithoutATrayClosingMinimisesUntilATrayComes) {
    trayAvailable_ = false;
    Start();
    QWidget* window = app_->Window().MainWindow();
    const auto programMenuShown = [this] {
        for (QAction* action : app_->Window().MenuBar()->actions()) {
            if (action->text() == QStringLiteral("程序")) return action->isVisible();
        }
        return false;
    };
    ASSERT_FALSE(app_->TrayShown());
    EXPECT_TRUE(programMenuShown());
    window->close();
    EXPECT_TRUE(window->isMinimized());
    EXPECT_FALSE(app_->ExitRequested());

    window->showNormal();
    tray_->onShownChanged(true);
    EXPECT_TRUE(app_->TrayShown());
    EXPECT_FALSE(programMenuShown());
    window->close();
    EXPECT_FALSE(window->isVisible()) << "with the tray there, closing hides";
    EXPECT_FALSE(app_->ExitRequested());

    tray_->onShownChanged(false);
    EXPECT_FALSE(app_->TrayShown());
    EXPECT_TRUE(programMenuShown());
    window->showNormal();
    window->close();
    EXPECT_TRUE(window->isMinimized());
}

// A worker's popup closes by itself only when its notice says so: what reports lost data, a lost
// watch or a limit stays, with its close button, until the user closes it.
TEST_F(ApplicationTest, WorkerPopupsStayUnlessTheirNoticeLetsThemClose) {
    Start();
    const struct {
        const char* what;
        std::optional<bool> closesByItself;  // the payload's "自动关闭"; none: absent
        bool expected;
    } cases[] = {{"stays", false, false}, {"closes", true, true}, {"absent: stays", {}, false}};
    for (const auto& c : cases) {
        auto payload = std::make_unique<KeyValueTable>();
        payload->SetText(u"标题", u"索引未保存");
        payload->SetText(u"内容", u"No space left on device");
        payload->SetInt(u"消息类型", kPopupWarning);
        if (c.closesByItself) payload->SetBool(u"自动关闭", *c.closesByItself);
        app_->Window().OnNotice(NoticeKind::Popup, std::move(payload));
        const QList<NotifyPopup*> popups = app_->Window().MainWindow()->findChildren<NotifyPopup*>();
        ASSERT_FALSE(popups.isEmpty()) << c.what;
        NotifyPopup* popup = popups.back();
        EXPECT_EQ(popup->ClosesByItself(), c.expected) << c.what;
        EXPECT_NE(popup->findChild<QToolButton*>(), nullptr) << c.what << ": a close button";
        delete popup;
    }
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
    // What the walk found is in no database: the end says so by its status.
    EXPECT_EQ(exits_, (std::vector<int>{kIndexNotSavedExitCode}));
    {
        std::lock_guard hold(buildLock_);
        buildMayEnd_ = true;
    }
    buildChanged_.notify_all();
    // The UI loop keeps turning: the build's end calls into the UI thread.
    EXPECT_TRUE(WaitUntil([this] { return !app_->Engine().IsBuilding(); }, 30000));
}

// Once the walk has ended the table is whole: an exit then waits for the build thread, which
// saves it, instead of ending the process under it.
TEST_F(ApplicationTest, AnExitOnceTheWalkHasEndedWaitsForTheBuildsSave) {
    roots_ = {Utf8ToUtf16(tree_.root())};
    Start();
    bool walked = false;
    app_->Engine().IndexBuilt.Bind([&](const Stopwatch&) {
        std::lock_guard hold(buildLock_);
        walked = true;
        buildChanged_.notify_all();
        return 0;
    });
    app_->StartEngineAndPlugins();
    std::unique_lock hold(buildLock_);
    ASSERT_TRUE(buildChanged_.wait_for(hold, std::chrono::seconds(30), [this] { return building_; }));
    // The walk ends while the table is read: the build's save waits for the read to end.
    FileTable.Lock().EnterRead();
    {
        buildMayEnd_ = true;
        buildChanged_.notify_all();
        EXPECT_TRUE(buildChanged_.wait_for(hold, std::chrono::seconds(30), [&] { return walked; }));
        hold.unlock();
    }
    // The read ends once the exit sequence has begun (it stops the query thread) or a second
    // after this, whichever comes first.
    std::thread reader([serial = QuerySerial.load()] {
        for (int i = 0; i < 100 && QuerySerial.load() == serial; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        FileTable.Lock().LeaveRead();
    });
    // As in the program, the UI loop has ended when the exit sequence runs.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    EXPECT_EQ(app_->RunExitSequence(), 0);
    reader.join();
    EXPECT_TRUE(exits_.empty());
    EXPECT_FALSE(app_->Engine().IsBuilding());
    EXPECT_TRUE(std::filesystem::exists(tree_.Path("db/lunq_1.0.db")));
}

// An end request ends the process within a bounded time whatever its threads do: here the index
// is held by a load that never ends (as a database that blocked its reader did) while a search
// waits for it. The process ends without saving, with the status that says so; the exit does not
// wait for the stuck threads.
TEST_F(ApplicationTest, AnExitThatWaitsForAStuckThreadEndsTheProcessAfterItsTime) {
    endWaitLimit_ = std::chrono::milliseconds(200);
    Start();
    app_->StartEngineAndPlugins();  // no roots: the build ends at once
    ASSERT_TRUE(WaitUntil([this] { return !app_->Engine().IsBuilding(); }, 30000));
    // The table is let go once the process was ended (or after a generous time, so that a
    // failing test still ends).
    bool holding = false;
    bool ended = false;
    std::thread loader([&] {
        FileTable.Lock().EnterWrite();
        std::unique_lock hold(exitLock_);
        holding = true;
        exited_.notify_all();
        ended = exited_.wait_for(hold, std::chrono::seconds(60), [&] { return !exits_.empty(); });
        FileTable.Lock().LeaveWrite();
    });
    {
        std::unique_lock hold(exitLock_);
        exited_.wait(hold, [&] { return holding; });
    }
    SetQueryText(u"waits for the table");
    ::testing::internal::CaptureStderr();
    app_->ExitCommand();
    QApplication::processEvents();
    app_->RunExitSequence();
    loader.join();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended) << "the exit waited for the stuck threads";
    std::lock_guard hold(exitLock_);
    // The first end is the process's: a real one never comes back from it. Here it returns, and
    // the sequence, let go with the table, may end a second time after it.
    ASSERT_FALSE(exits_.empty());
    EXPECT_EQ(exits_.front(), kIndexNotSavedExitCode);
    EXPECT_NE(said.find("ending at once without saving the index"), std::string::npos) << said;
}

// The save the end of the process retries has a limit of its own: a save that cannot get at the
// index (its lock held by a thread that never lets go) ends the process at the limit, with the
// status of an index not saved.
TEST(EndProcessTest, TheRetriedSaveEndsAtItsLimit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const uint64_t before = FileTable.Lock().Writes();
            std::thread([] {
                FileTable.Lock().EnterWrite();
                for (;;)
                    pause();
            }).detach();
            while (FileTable.Lock().Writes() == before)
                std::this_thread::yield();
            EndProcess(0, std::chrono::milliseconds(100));
        },
        ::testing::ExitedWithCode(kIndexNotSavedExitCode),
        "the end waited too long for the save of the index");
}

// The exit sequence writes the index back itself, while the plug-ins, the windows and the engine
// still exist: not only when the process ends.
TEST_F(ApplicationTest, TheExitSequenceAfterTheBuildSavesAndEndsWithoutEndingTheProcess) {
    Start();
    app_->StartEngineAndPlugins();  // no roots: the build ends at once
    ASSERT_TRUE(WaitUntil([this] { return !app_->Engine().IsBuilding(); }, 30000));
    AddFileRecord(u"changed-in-the-session.txt", -1);
    EXPECT_EQ(app_->RunExitSequence(), 0);
    EXPECT_TRUE(exits_.empty());
    EXPECT_TRUE(DatabaseHolds(u"changed-in-the-session.txt"));
}

// The end that cannot wait for the UI loop (the display lost, an exit() in a plug-in), on another
// thread while the UI thread does not come back: threads waiting for the UI thread are let go,
// the engine's threads stop, the index is saved and the process ends with status 0. A second end
// meanwhile leaves it to the first.
TEST_F(ApplicationTest, AnEndFromAnotherThreadStopsTheThreadsSavesAndEndsOnce) {
    Start();
    app_->StartEngineAndPlugins();  // no roots: the build ends at once
    ASSERT_TRUE(WaitUntil([this] { return !app_->Engine().IsBuilding(); }, 30000));
    AddFileRecord(u"changed-before-the-end.txt", -1);
    // A worker that waits for the UI thread, which here waits for the end.
    std::atomic<bool> ran{true};
    std::thread caller([&] { ran = RunOnUiThread([] {}); });
    // (Not a wait that turns the UI loop, which would answer the call.)
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (WaitingUiThreadCallers() != 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(WaitingUiThreadCallers(), 1);
    std::thread ender([this] { app_->EndFromAnyThread("the test's end"); });
    ender.join();
    caller.join();
    EXPECT_FALSE(ran.load());
    app_->EndFromAnyThread("a second end");
    std::lock_guard hold(exitLock_);
    EXPECT_EQ(exits_, (std::vector<int>{0}));
    EXPECT_FALSE(app_->Engine().IsBuilding());
    EXPECT_TRUE(DatabaseHolds(u"changed-before-the-end.txt"));
}

// With the box empty the list borrows the column order's ids: a re-sort, records added and
// removed, typing and clearing each leave it what a copy would be.
TEST_F(ApplicationTest, TheEmptyBoxsListFollowsSortsChangesAndTypingWithoutACopy) {
    Start();
    app_->StartEngineAndPlugins();  // no roots: the build ends at once
    ASSERT_TRUE(WaitUntil([this] { return !app_->Engine().IsBuilding(); }, 30000));
    const int32_t b = AddFileRecord(u"b.txt", -1);
    const int32_t a = AddFileRecord(u"a.txt", -1);
    const int32_t ab = AddFileRecord(u"ab.txt", -1);
    const int32_t c = AddFileRecord(u"c.txt", -1);
    struct Shown {
        std::vector<int32_t> ids;
        bool borrowed = false;
    };
    const auto shown = [] {
        std::lock_guard hold(VisibleResultIdsLock);
        return Shown{{VisibleResultIds.begin(), VisibleResultIds.end()},
                     VisibleResultIds.Borrows()};
    };
    const auto waitFor = [&](const std::vector<int32_t>& ids) {
        return WaitUntil([&] { return shown().ids == ids; }, 30000);
    };
    constexpr int32_t kNameButton = 1;

    app_->Window().OnSortButton(kNameButton);
    ASSERT_TRUE(waitFor({a, ab, b, c}));
    EXPECT_TRUE(shown().borrowed);
    app_->Window().OnSortButton(kNameButton);  // the same column again: reversed
    ASSERT_TRUE(waitFor({c, b, ab, a}));
    EXPECT_TRUE(shown().borrowed);

    // What the file-change manager does for a new file and a vanished one.
    const int32_t d = AddFileRecord(u"d.txt", -1);
    AppendToSortOrder(d);
    DeleteFileRecord(b);
    EXPECT_EQ(RemoveFromSortOrderAndResults({b}), 1);
    EXPECT_EQ(shown().ids, (std::vector<int32_t>{c, ab, a}));
    EXPECT_TRUE(shown().borrowed);
    {
        std::lock_guard hold(SortOrderLock);
        EXPECT_EQ(SortOrderIds, (std::vector<int32_t>{c, ab, a, d}));
    }

    QTest::keyClicks(app_->Window().SearchBox(), "ab");
    ASSERT_TRUE(waitFor({ab}));
    // Cleared, the box lists every record in table order, a list of its own.
    QTest::keyClick(app_->Window().SearchBox(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(app_->Window().SearchBox(), Qt::Key_Backspace);
    ASSERT_TRUE(waitFor({a, ab, c, d})) << ::testing::PrintToString(shown().ids);
    EXPECT_FALSE(shown().borrowed);
    app_->Window().OnSortButton(kNameButton);
    ASSERT_TRUE(waitFor({d, a, ab, c}));
    EXPECT_TRUE(shown().borrowed);
}

// The plug-ins the build made for the host's tests, loaded by the window's own start-up steps.
TEST_F(ApplicationTest, LoadedPluginsTakePartInSearchesAndRowEvents) {
    Start();
    app_->InstallHostWindow();
    app_->LoadPlugins(Utf8ToUtf16(TOLVANE_TEST_PLUGINS "/"));
    ASSERT_EQ(app_->Plugins().libraries().size(), 5u);

    SetQueryText(u"abc");
    const int32_t serial = QuerySerial.load();
    app_->Engine().SearchStarted.Raise(serial, u"abc");  // as the engine's query thread raises it
    const int32_t file = AddFileRecord(u"abc.txt", -1);
    IdList ids{file};
    app_->Engine().SearchFinished.Raise(serial, u"abc", ids, Stopwatch());
    std::vector<std::u16string> names;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        for (const int32_t id : VisibleResultIds) names.push_back(GetRowName(id));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"from null", u"twin_a", u"found abc", u"abc.txt"}));

    // The host's services reach this window.
    const auto handle = reinterpret_cast<GetUiHandleFunction>(
        ResolveHostApi(u"t", static_cast<int32_t>(HostApiId::GetUiHandle)));
    EXPECT_EQ(handle(1, 1), reinterpret_cast<intptr_t>(app_->Window().MainWindow()));
    EXPECT_EQ(handle(4, 1), reinterpret_cast<intptr_t>(app_->Window().SearchBox()));
    EXPECT_NE(handle(1, 0), 0);
    const auto submit = reinterpret_cast<SubmitSearchTextFunction>(
        ResolveHostApi(u"t", static_cast<int32_t>(HostApiId::SubmitSearchText)));
    submit(u"xyz");
    EXPECT_EQ(app_->Window().SearchBox()->text(), QStringLiteral("xyz"));
    EXPECT_EQ(CopyQueryText(), u"xyz");

    app_->ReleasePlugins();
    EXPECT_TRUE(app_->Plugins().libraries().empty());
    EXPECT_EQ(CurrentHostWindow(), nullptr);
    ClearSubscriptions();
}

// What the start could not use is named once in the window: a settings file this run will not
// write (here one holding a number past a double), and each filter left out, by file and name.
TEST_F(ApplicationTest, TheStartNamesTheSettingsItWillNotWriteAndTheFiltersLeftOut) {
    Start(R"({"窗口尺寸":{"宽度":900, "高度":600}, "x":1e999})");
    const std::string filters = tree_.Path("筛选器.json");
    std::ofstream(filters)
        << R"([{"名称":"宽","类型":383,"后缀":"txt"} {"名称":"乙","类型":9,"后缀":"md"}])";
    LoadFileTypeFilters(Utf8ToUtf16(filters));
    app_->ShowUntrustedFiles();
    const QString all = TakeNotifications().join(QStringLiteral("\n"));
    EXPECT_TRUE(all.contains(QStringLiteral("配置文件不会写入"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("超出范围的数字"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("筛选器有误"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QString::fromStdString(filters + ": 筛选 \"宽\": 类型 383")))
        << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("乙"))) << all.toStdString();
    LoadFileTypeFilters(u"/nonexistent/筛选器.json");
}

// The engine knows no desktop: the program's services give it the desktop's icons, and a
// provider a test sets stays.
TEST(ApplicationServicesTest, TheEngineGetsTheDesktopsIconsUnlessOneIsGiven) {
    ApplicationServices program;
    program.FillDefaults();
    EXPECT_EQ(program.engine.iconProvider, DesktopIconProvider());
    ApplicationServices test;
    const std::shared_ptr<IconProvider> own = NoIconProvider();
    test.engine.iconProvider = own;
    test.FillDefaults();
    EXPECT_EQ(test.engine.iconProvider, own);
}

}  // namespace
}  // namespace tolvane
