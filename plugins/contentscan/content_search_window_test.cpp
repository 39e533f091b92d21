/*
 * Tests for the content-search window, run on a single QApplication that all tests share, against
 * a FakeHost that supplies the selected rows, records notifications and compiles each query into a
 * GatedQuery. Each test opens the window over files written to a temporary folder, starts searches
 * by pressing the window's own buttons or keys, and pumps the event loop until the recorded
 * message boxes or the tree show the result. A test can hold the search's worker at a line "block"
 * by closing the host's gate, which lets it stop, restart or feed the tree while the search is at
 * a known point. Most search tests end by waiting until the manager is no longer busy, so that the
 * search's threads have finished before the window is destroyed.
 */
#include "plugins/contentscan/content_search_window.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/message_box.h"
#include "plugins/contentscan/fake_query.h"
#include "plugins/contentscan/result_tree.h"
#include "plugins/contentscan/test_support.h"
#include "plugins/contentscan/window_notice.h"
#include "sdk/testing/markup_texts.h"
#include "uikit/ui_thread.h"

namespace tolvane::contentscan {
namespace {

// QApplication keeps references to argc and argv for as long as it lives, so both are statics here
// rather than locals of App().
int argc = 1;
char arg0[] = "contentscan_test";
char* argv[] = {arg0, nullptr};

// Never destroyed: Qt's own statics go first at exit, and a QApplication destroyed after them
// crashes.
QApplication& App() {
    // Created by the first test's SetUp and never destroyed, so every test in the binary shares
    // this one application.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the UI loop until `condition` holds; false after 30 s.
template <class Condition>
bool PumpUntil(Condition condition) {
    // Processing events before each check lets queued calls, timers and the host's UI-thread calls
    // run; WaitUntil on its own would leave them waiting.
    return WaitUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// Lines equal to "block" wait at the gate while it is closed.
class Gate {
  public:
    // The arrival is counted before the wait, so Arrived() reports the worker as soon as it
    // reaches the line, even while it is held there.
    void Pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.wait(lock, [this] { return open_; });
    }
    // notify_all wakes every held caller, not only the first.
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Tests poll this to learn when the worker is held; it never goes down again.
    int Arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Starts open, so a query line "block" passes straight through unless a test has called
    // Close().
    bool open_ = true;
    int arrived_ = 0;

  public:
    // Needs no notify: a waiter only ever waits for the gate to open, never for it to close.
    void Close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
};

class GatedQuery : public FakeQuery {
  public:
    GatedQuery(std::u16string_view query, Gate& gate) : FakeQuery(query), gate_(gate) {}
    int32_t Match(std::u16string_view line) override {
        // Only a line that is exactly "block" can be held; the match itself is left to FakeQuery
        // either way.
        if (line == u"block") gate_.Pass();
        return FakeQuery::Match(line);
    }

  private:
    Gate& gate_;
};

class FakeHost : public ContentScanHost {
  public:
    struct Row {
        bool file;
        std::u16string directory;
        std::u16string name;
    };
    std::map<int32_t, Row> rows;
    std::vector<int32_t> selected;
    std::vector<std::u16string> notifications;
    Gate gate;

    QWidget* MainWindow() override { return nullptr; }
    std::vector<int32_t> SelectedRowIds() override { return selected; }
    // count() is checked first because operator[] on an unknown id (such as row 7 in the first
    // test) would insert a default row.
    bool IsFileRow(int32_t id) override { return rows.count(id) != 0 && rows[id].file; }
    std::u16string RowName(int32_t id) override {
        return rows.count(id) != 0 ? rows[id].name : u"";
    }
    std::u16string RowDirectory(int32_t id) override {
        return rows.count(id) != 0 ? rows[id].directory : u"";
    }
    void PostNotification(std::u16string_view title, std::u16string_view text,
                          int32_t type) override {
        // The type is appended as one character from '0', so only types 0 to 9 come out as a
        // single digit; the tests expect "…|4".
        notifications.push_back(std::u16string(title) + u"|" + std::u16string(text) + u"|" +
                                static_cast<char16_t>(u'0' + type));
    }
    std::unique_ptr<CompiledQuery> CompileQuery(std::u16string_view query) override {
        // Every query compiled for this host shares the host's one gate.
        return std::make_unique<GatedQuery>(query, gate);
    }
    bool RunOnUiThread(const std::function<void()>& work) override {
        return tolvane::RunOnUiThread(work);
    }

    // Selects the files as rows 1, 2, ... of the result list.
    void SelectFiles(const std::vector<std::u16string>& paths) {
        int32_t id = 1;
        for (const std::u16string& path : paths) {
            // Splits at the last '/': "/a/b.txt" gives directory "/a/" and name "b.txt"; without a
            // slash npos + 1 wraps to 0, so the directory is empty and the name is the whole path.
            const size_t slash = path.rfind(u'/');
            rows[id] = Row{true, path.substr(0, slash + 1), path.substr(slash + 1)};
            // Ids are numbered from 1 on each call and appended to any selection already present.
            selected.push_back(id++);
        }
    }
};

class SearchWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        // A new UiThreadChannel for every test is what the host's RunOnUiThread reaches; closing
        // it stands for the loop ending.
        channel = std::make_unique<UiThreadChannel>();
    }

    // An empty layout means the layout file the build names in CONTENTSCAN_LAYOUT.
    std::unique_ptr<ContentSearchWindow> MakeWindow(std::u16string layout = u"") {
        return std::make_unique<ContentSearchWindow>(
            host, layout.empty() ? Utf8ToUtf16(CONTENTSCAN_LAYOUT) : layout);
    }
    static QTreeWidget* Tree(ContentSearchWindow& w) {
        // The tree and the other controls are found by their object names in the layout file.
        return w.window()->findChild<QTreeWidget*>(QStringLiteral("检索内容_树形框"));
    }
    static void Search(ContentSearchWindow& w, const QString& query, const QString& encoding = {}) {
        w.window()->findChild<QLineEdit*>(QStringLiteral("检索内容_编辑框"))->setText(query);
        // Without an encoding the combo box keeps what the window set when it opened.
        if (!encoding.isEmpty()) {
            w.window()->findChild<QComboBox*>(QStringLiteral("检索内容_组合框_文件编码"))
                ->setCurrentText(encoding);
        }
        Click(w, "检索内容_开始");
    }
    static void Click(ContentSearchWindow& w, const char* button) {
        // OnStartStopClick decides between start and stop from the sender, so the button itself
        // must be passed.
        w.OnStartStopClick(w.window()->findChild<QPushButton*>(QString::fromUtf8(button)));
    }
    // Searches for "hit" with the worker held inside the first file, then presses 停止; the stop
    // lets the worker go while it waits.
    void SearchAndStopWhileHeld(ContentSearchWindow& w) {
        // Closing the gate first holds the worker at the first "block" line, before any line after
        // it is matched.
        host.gate.Close();
        Search(w, QStringLiteral("hit"));
        // ASSERT in a helper only leaves the helper; callers check HasFatalFailure before going
        // on.
        ASSERT_TRUE(PumpUntil([&] { return host.gate.Arrived() == 1; }));
        // A zero-delay timer keeps the gate closed when 停止 is pressed; the worker is released only
        // once the loop runs again, while the stop is waiting. Callers then expect the manager to
        // be idle at once.
        QTimer::singleShot(0, [&] { host.gate.Open(); });
        Click(w, "检索内容_停止");
    }
    size_t Boxes(std::u16string_view text) {
        size_t n = 0;
        // Counts only boxes with exactly this text, so other boxes of the same test do not disturb
        // the count.
        for (const MessageBoxRequest& r : boxes.Requests()) n += r.text == text ? 1 : 0;
        return n;
    }
    static std::vector<std::u16string> Texts(QTreeWidgetItem* parent, QTreeWidget* tree) {
        std::vector<std::u16string> texts;
        // A null parent lists the top-level file nodes; otherwise the children of that node.
        const int count = parent ? parent->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* item = parent ? parent->child(i) : tree->topLevelItem(i);
            texts.push_back(item->text(0).toStdU16String());
        }
        return texts;
    }

    std::unique_ptr<UiThreadChannel> channel;  // the host's UI-thread call
    FakeHost host;
    MessageBoxRecorder boxes;
    TempFolder folder;
};

TEST_F(SearchWindowTest, OpensOverTheUsableFileRows) {
    // Only rows 1, 3 and 6 are kept: row 2 is a folder, row 4 is not a file, rows 5 and 8 have
    // directories that are not absolute in the "/" form, and row 7 is unknown to the host.
    host.rows = {
        {1, {true, u"/home/u/", u"a.txt"}},   {2, {false, u"/home/u/", u"folder"}},
        {3, {true, u"/home/u/", u"b.txt"}},   {4, {false, u"", u"插件行"}},
        {5, {true, u"rel/", u"c.txt"}},       {6, {true, u"/tmp", u"d.txt"}},
        {8, {true, u"C:\\", u"e.txt"}},
    };
    host.selected = {1, 2, 3, 4, 5, 6, 7, 8};  // 7 is a row the host does not know
    auto w = MakeWindow();
    w->OpenSearchWindow();
    ASSERT_TRUE(w->IsOpen());
    EXPECT_EQ(w->files(),
              (std::vector<std::u16string>{u"/home/u/a.txt", u"/home/u/b.txt", u"/tmp/d.txt"}));
    EXPECT_EQ(w->window()->windowTitle(), QStringLiteral("要搜索的文件数量:3"));
    auto* encoding = w->window()->findChild<QComboBox*>(QStringLiteral("检索内容_组合框_文件编码"));
    // Four encodings, "auto detect" first and selected; the box is not editable, so only these can
    // be chosen.
    ASSERT_EQ(encoding->count(), 4);
    EXPECT_EQ(encoding->itemText(0), QStringLiteral("自动检测"));
    EXPECT_EQ(encoding->itemText(3), QStringLiteral("UTF-16"));
    EXPECT_EQ(encoding->currentIndex(), 0);
    EXPECT_FALSE(encoding->isEditable());
    auto* workers = w->window()->findChild<QComboBox*>(QStringLiteral("检索内容_组合框_线程数"));
    EXPECT_EQ(workers->currentText(), QStringLiteral("1"));
    EXPECT_EQ(boxes.Count(), 0u);

    // Choosing the command again only tells the user.
    w->OpenSearchWindow();
    // The second open makes no box and no second window, only this notification of type 4.
    EXPECT_EQ(host.notifications,
              std::vector<std::u16string>{u"正在搜索|当前已有窗口,请关闭之前的窗口后,再试!|4"});
}

TEST_F(SearchWindowTest, NoUsableFileClosesTheWindowAgain) {
    host.rows = {{1, {false, u"/home/", u"folder"}}, {2, {true, u"relative/", u"x"}}};
    host.selected = {1, 2};
    auto w = MakeWindow();
    w->OpenSearchWindow();
    // With no usable row the window is not kept: one error box, no window object, and no "already
    // open" notification.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, u"没有选中任何有效的文件,无法进行搜索哦!");
    EXPECT_EQ(boxes.Requests()[0].caption, u"信息:");
    EXPECT_EQ(boxes.Requests()[0].icon, MessageIcon::Error);
    EXPECT_FALSE(w->IsOpen());
    EXPECT_EQ(w->window(), nullptr);
    EXPECT_TRUE(host.notifications.empty());
}

TEST_F(SearchWindowTest, ABrokenLayoutIsReportedEveryTime) {
    // The layout holds the query box but no tree, so the window cannot be built from it.
    const std::u16string noTree = folder.Write(
        "no_tree.xml",
        R"(<ui version="4.0"><widget class="QWidget" name="w"><widget class="QLineEdit" )"
        R"(name="检索内容_编辑框"/></widget></ui>)");
    // Nested far deeper than a form builder's recursion survives.
    std::string deep = R"(<ui version="4.0"><widget class="QWidget" name="w">)";
    // 30000 nested frames; the nesting is closed again before the outer widget and ui tags.
    for (int i = 0; i < 30000; ++i) deep += R"(<widget class="QFrame">)";
    for (int i = 0; i < 30000; ++i) deep += "</widget>";
    const std::u16string nested = folder.Write("nested.xml", deep + "</widget></ui>");
    // Each broken layout gets a fresh window; boxes are cleared after it is made, so only the two
    // opens are counted.
    for (const std::u16string& layout : {folder.PathOf("missing.xml"), noTree, nested}) {
        host.SelectFiles({u"/a/b.txt"});
        auto w = MakeWindow(layout);
        boxes.Clear();
        w->OpenSearchWindow();
        w->OpenSearchWindow();
        // A failed load leaves the window closed, so the second open tries again and reports
        // again.
        EXPECT_EQ(boxes.Count(), 2u);  // not the "already open" notification the second time
        EXPECT_FALSE(w->IsOpen());
        EXPECT_TRUE(host.notifications.empty());
    }
}

TEST_F(SearchWindowTest, SearchBuildsOneNodePerFileWithItsMatches) {
    const std::string longLine = "hit " + std::string(146, 'x');
    const std::u16string a = folder.Write("a.txt", "hit one\nskip\n\nHIT no\r\n" + longLine);
    const std::u16string b = folder.Write("b.txt", "nothing here\n");
    const std::u16string dir = Utf8ToUtf16(folder.path());
    // The folder itself is selected as a file row; searching it fails, and it stays in the tree
    // with a failure child.
    host.SelectFiles({a, b, dir});
    auto w = MakeWindow();
    w->OpenSearchWindow();
    Search(*w, QStringLiteral("hit"));
    // The folder could not be searched: the final message says so.
    const std::u16string final = ContentSearchWindow::FinalText(false, 2, 1);
    EXPECT_EQ(final, u"任务已完成!\n其中1个文件未能搜索完,原因见结果中这些文件下的说明。");
    ASSERT_TRUE(PumpUntil([&] { return Boxes(final) == 1; }));
    EXPECT_EQ(boxes.Requests().back().icon, MessageIcon::None);

    QTreeWidget* tree = Tree(*w);
    // b.txt had no match and left the tree; the folder could not be read and stays, saying why.
    ASSERT_EQ(Texts(nullptr, tree), (std::vector<std::u16string>{a, dir}));
    EXPECT_EQ(Texts(tree->topLevelItem(0), tree),
              (std::vector<std::u16string>{
                  u"<行数>:1   <匹配条件>:hit   <所在行内容>:hit one",
                  u"<行数>:5   <匹配条件>:hit   <所在行内容>:" +
                      Utf8ToUtf16(longLine.substr(0, 97)) + u"...",
              }));
    EXPECT_EQ(Texts(tree->topLevelItem(1), tree),
              std::vector<std::u16string>{u"<未能搜索完>:不是普通文件,未搜索"});

    const FileState doneState = w->fileStates().With(a, [](FileState& s) { return s; });
    // A finished file and a failed one both stand at 100 %; only the colour tells them apart.
    EXPECT_EQ(doneState.colour, kDoneColour);
    EXPECT_EQ(doneState.progress, 100.0);
    EXPECT_EQ(doneState.matchCount, 2);
    const FileState failed = w->fileStates().With(dir, [](FileState& s) { return s; });
    EXPECT_EQ(failed.colour, kFailedColour);
    EXPECT_EQ(failed.progress, 100.0);

    // The final status was shown (the timer may since have shown the pool stopping).
    EXPECT_TRUE(w->window()->windowTitle().toStdU16String().ends_with(
        u" \\ 剩余任务:0 \\ 已执行:3 \\  进度:" + std::u16string(20, u'\u25A0') + u" 100%"))
        << w->window()->windowTitle().toStdString();
    // The test waits until the search's threads are finished before the window goes.
    ASSERT_TRUE(PumpUntil([&] { return !w->manager().IsBusy(); }));
}

TEST_F(SearchWindowTest, EnterInTheQueryBoxStartsTheSearch) {
    const std::u16string a = folder.Write("a.txt", "one hit\n");
    host.SelectFiles({a});
    auto w = MakeWindow();
    w->OpenSearchWindow();
    auto* edit = w->window()->findChild<QLineEdit*>(QStringLiteral("检索内容_编辑框"));
    edit->setText(QStringLiteral("hit"));
    // Return in the query box starts the search as the start button does; no click is made here.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &press);
    ASSERT_TRUE(PumpUntil([&] { return Boxes(u"任务已完成!") == 1; }));
    EXPECT_EQ(Tree(*w)->topLevelItem(0)->childCount(), 1);
    ASSERT_TRUE(PumpUntil([&] { return !w->manager().IsBusy(); }));
}

TEST_F(SearchWindowTest, StartIsRefusedWithoutAQueryOrWhileSearching) {
    const std::u16string a = folder.Write("a.txt", "block\nhit\n");
    host.SelectFiles({a});
    auto w = MakeWindow();
    w->OpenSearchWindow();
    // An empty query is refused with a box and the manager never starts.
    Search(*w, QString());
    EXPECT_EQ(Boxes(u"请输入要搜索的内容!"), 1u);
    EXPECT_FALSE(w->manager().IsBusy());

    host.gate.Close();
    // A query of blanks is accepted: the worker goes on to the held "block" line, which proves a
    // search is running.
    Search(*w, QStringLiteral("   "));  // blanks are a query
    ASSERT_TRUE(PumpUntil([&] { return host.gate.Arrived() == 1; }));
    Search(*w, QStringLiteral("hit"));
    // A second start while searching is refused with a box; the held search goes on.
    EXPECT_EQ(Boxes(u"目前已经正在搜索,如果需要重新搜索,请先停止!"), 1u);

    // Closing while the search runs is refused with a notice.
    w->window()->close();
    EXPECT_TRUE(w->IsOpen());
    auto* notice = w->window()->findChild<QFrame*>(QString::fromUtf8(kWindowNoticeName));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("title"))->text(),
              QStringLiteral("无法退出"));
    EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("text"))->text(),
              QStringLiteral("当前正在搜索,不能直接关闭窗口哦,如需退出,请先停止搜索!"));

    host.gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return Boxes(u"任务已完成!") == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return !w->manager().IsBusy(); }));
    // Once the search has finished, the same close goes through.
    w->window()->close();
    EXPECT_FALSE(w->IsOpen());
}

TEST_F(SearchWindowTest, NothingOfANoticeOutlivesItsWindow) {
    // The plug-in's code goes away with the plug-in, right after its window: a timer of a
    // notice left in the event loop would later run (or be destroyed through) code that is gone.
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    ASSERT_NE(loop, nullptr);
    const qsizetype before = loop->children().size();
    {
        QWidget window;
        ShowWindowNotice(&window, u"无法退出", u"当前正在搜索");
        // The second notice replaces the first, so only one frame is looked up afterwards.
        ShowWindowNotice(&window, u"无法退出", u"当前正在搜索");  // the first one is replaced
        ASSERT_NE(window.findChild<QFrame*>(QString::fromUtf8(kWindowNoticeName)), nullptr);
    }
    // Both notices were destroyed with their window and left no object behind in the dispatcher.
    EXPECT_EQ(loop->children().size(), before);
}

TEST_F(SearchWindowTest, TheWholeNoticeTextFitsItsBox) {
    // The refusal to close is a long line without blanks: every line of it lies inside the box
    // at any window width.
    const std::u16string text = u"当前正在搜索,不能直接关闭窗口哦,如需退出,请先停止搜索!";
    // Widths from narrow to wide; the text has no blanks, so it must wrap between characters at
    // every width.
    for (const int width : {120, 240, 420, 900}) {
        QWidget window;
        window.resize(width, 300);
        window.show();
        ShowWindowNotice(&window, u"无法退出", text);
        auto* notice = window.findChild<QFrame*>(QString::fromUtf8(kWindowNoticeName));
        ASSERT_NE(notice, nullptr);
        QCoreApplication::processEvents();
        auto* label = notice->findChild<QLabel*>(QStringLiteral("text"));
        // The height the label's font needs for the word-wrapped text at the label's current
        // width.
        const QRect needed = label->fontMetrics().boundingRect(
            QRect(0, 0, label->contentsRect().width(), 10000), Qt::TextWordWrap, label->text());
        // The label must be at least that tall, lie inside the notice, and the notice inside the
        // window.
        EXPECT_GE(label->contentsRect().height(), needed.height()) << width;
        EXPECT_TRUE(notice->rect().contains(label->geometry())) << width;
        EXPECT_TRUE(window.rect().contains(notice->geometry())) << width;
    }
}

TEST_F(SearchWindowTest, TheNoticeShowsMarkupAsWritten) {
    QWidget window;
    window.resize(400, 300);
    // Each markup sample is used as both title and text; the labels must show it as plain
    // characters, not as rich text.
    for (const std::u16string& text : plugin_testing::MarkupTexts()) {
        ShowWindowNotice(&window, text, text);
        auto* notice = window.findChild<QFrame*>(QString::fromUtf8(kWindowNoticeName));
        ASSERT_NE(notice, nullptr);
        for (const char* name : {"title", "text"}) {
            auto* label = notice->findChild<QLabel*>(QString::fromUtf8(name));
            ASSERT_NE(label, nullptr);
            plugin_testing::ExpectShownAsPlainText(*label, text);
        }
    }
}

TEST_F(SearchWindowTest, StopThenStartAtOnceSearchesEveryFile) {
    std::vector<std::u16string> files;
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        files.push_back(folder.Write(name, "block\nhit\n"));
    }
    host.SelectFiles(files);
    auto w = MakeWindow();
    w->OpenSearchWindow();
    SearchAndStopWhileHeld(*w);
    if (HasFatalFailure()) return;
    // The stop returned only after the worker had let go, so a new search can start at once.
    EXPECT_FALSE(w->manager().IsBusy());
    Search(*w, QStringLiteral("hit"));

    // The stopped search says so; the next one runs to its end.
    ASSERT_TRUE(PumpUntil([&] { return Boxes(u"任务已完成!") == 1; }));
    // The stopped search found 0 lines, since it was held before its first "hit"; the restarted
    // one reaches every file, and each of them keeps one match node.
    EXPECT_EQ(Boxes(u"任务已停止,已找到0行匹配!"), 1u);
    QTreeWidget* tree = Tree(*w);
    EXPECT_EQ(Texts(nullptr, tree), files);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tree->topLevelItem(i)->childCount(), 1);
    ASSERT_TRUE(PumpUntil([&] { return !w->manager().IsBusy(); }));
}

TEST_F(SearchWindowTest, ASecondSearchStartsEveryFileAfresh) {
    const std::u16string a = folder.Write("a.txt", "alpha\n");
    const std::u16string b = folder.Write("b.txt", "beta\n");
    host.SelectFiles({a, b});
    auto w = MakeWindow();
    w->OpenSearchWindow();
    // The first search matches only a.txt.
    Search(*w, QStringLiteral("alpha"));
    ASSERT_TRUE(PumpUntil([&] { return Boxes(u"任务已完成!") == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return !w->manager().IsBusy(); }));
    Search(*w, QStringLiteral("beta"));
    ASSERT_TRUE(PumpUntil([&] { return Boxes(u"任务已完成!") == 2; }));
    // a.txt matched only in the first search: it leaves the tree in the second.
    EXPECT_EQ(Texts(nullptr, Tree(*w)), std::vector<std::u16string>{b});
    // The second search set a.txt's count back to 0 instead of adding to the first search's count.
    EXPECT_EQ(w->fileStates().With(a, [](FileState& s) { return s.matchCount; }), 0);
    ASSERT_TRUE(PumpUntil([&] { return !w->manager().IsBusy(); }));
}

TEST_F(SearchWindowTest, MatchesReachTheTreeInBatchesWithoutHoldingUpTheSearch) {
    // Thousands of matching lines: the search gets through the files while the UI thread does
    // not look, and the tree takes each file's matches in a few insertions, not one per line.
    constexpr int kLines = 3000;
    std::string lines;
    // 3000 lines "hit 1" to "hit 3000", all matching, below kMaxMatchNodes, so every one of them
    // gets a node.
    for (int i = 1; i <= kLines; ++i) lines += "hit " + std::to_string(i) + "\n";
    const std::u16string many = folder.Write("many.txt", lines);
    const std::u16string none = folder.Write("none.txt", "nothing\n");
    host.SelectFiles({many, none});
    auto w = MakeWindow();
    w->OpenSearchWindow();
    QTreeWidget* tree = Tree(*w);
    int insertions = 0;
    // Each rowsInserted signal is one insertion into the view, however many rows it brings.
    QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
    Search(*w, QStringLiteral("hit"));
    // Not pumped: the worker finishes both files while the UI thread runs no events, which proves
    // the worker never waits for the window.
    ASSERT_TRUE(WaitUntil([&] {
        return w->fileStates().With(none, [](FileState& s) { return s.progress; }) == 100.0;
    }));
    EXPECT_EQ(w->fileStates().With(many, [](FileState& s) { return s.matchCount; }), kLines);

    ASSERT_TRUE(PumpUntil([&] { return Boxes(u"任务已完成!") == 1; }));
    ASSERT_EQ(Texts(nullptr, tree), std::vector<std::u16string>{many});
    const std::vector<std::u16string> matches = Texts(tree->topLevelItem(0), tree);
    ASSERT_EQ(matches.size(), static_cast<size_t>(kLines));
    for (int i : {1, 2, kLines}) {
        EXPECT_EQ(matches[static_cast<size_t>(i - 1)],
                  u"<行数>:" + Utf8ToUtf16(std::to_string(i)) +
                      u"   <匹配条件>:hit   <所在行内容>:hit " + Utf8ToUtf16(std::to_string(i)));
    }
    // The node is opened as its matches come, since far fewer than kOpenedFileNodes file nodes are
    // shown.
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    // The file node and the run of matches, in one insertion per turn of the timer that came
    // meanwhile (the file without a match may never reach the tree).
    EXPECT_GE(insertions, 1);
    // With 3000 nodes and 5000 per turn, 3000 / kTreeNodesPerTurn is 0, so at most 3 insertions
    // are allowed.
    EXPECT_LE(insertions, 3 + kLines / kTreeNodesPerTurn);
    ASSERT_TRUE(PumpUntil([&] { return !w->manager().IsBusy(); }));
}

TEST_F(SearchWindowTest, ATurnOfTheTimerPutsInABoundedNumberOfNodes) {
    // A fast search queues tens of thousands of nodes between two turns: each turn takes a
    // bounded part, so that the window's loop answers between them; the rest come in order on
    // later turns.
    constexpr int kFiles = 9;
    std::string lines;
    // Exactly kMaxMatchNodes matching lines per file: every one gets a node and no "more" child
    // follows.
    for (int i = 1; i <= kMaxMatchNodes; ++i) lines += "hit " + std::to_string(i) + "\n";
    std::vector<std::u16string> files;
    for (int f = 0; f < kFiles; ++f) files.push_back(folder.Write("f" + std::to_string(f), lines));
    files.push_back(folder.Write("held.txt", "block\n"));
    host.SelectFiles(files);
    auto w = MakeWindow();
    w->OpenSearchWindow();
    QTreeWidget* tree = Tree(*w);
    host.gate.Close();
    Search(*w, QStringLiteral("hit"));
    // Every node of the first files is queued while the worker waits in the last.
    ASSERT_TRUE(WaitUntil([&] { return host.gate.Arrived() == 1; }));
    const auto nodes = [&] {
        size_t n = static_cast<size_t>(tree->topLevelItemCount());
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            n += static_cast<size_t>(tree->topLevelItem(i)->childCount());
        }
        return n;
    };
    // 9 × (1 file node + 5000 matches) + the held file's node = 45010.
    constexpr size_t kNodes = kFiles * (kMaxMatchNodes + 1) + 1;  // with the held file's node
    // A turn may wait for the ones before (the larger the tree, the longer): the timer is
    // pumped until every node is in.
    std::vector<size_t> perTurn;
    size_t total = 0;
    ASSERT_TRUE(WaitUntil([&] {
        // The loop is never pumped here, so queued turns never run and every change comes from a
        // direct timer call; calls that nextTurn_ holds back add nothing and are not recorded.
        w->OnStatusTimer();
        if (nodes() != total) perTurn.push_back(nodes() - total);
        total = nodes();
        return total >= kNodes;
    }));
    // 45010 nodes make 9 full turns of 5000 and a last turn of 10.
    std::vector<size_t> expected(kNodes / kTreeNodesPerTurn, kTreeNodesPerTurn);
    expected.push_back(kNodes % kTreeNodesPerTurn);
    EXPECT_EQ(perTurn, expected);
    ASSERT_EQ(Texts(nullptr, tree), files);
    // The ninth file ends with its 5000th match and no "more" child.
    EXPECT_EQ(Texts(tree->topLevelItem(kFiles - 1), tree).back(),
              u"<行数>:" + Utf8ToUtf16(std::to_string(kMaxMatchNodes)) +
                  u"   <匹配条件>:hit   <所在行内容>:hit " +
                  Utf8ToUtf16(std::to_string(kMaxMatchNodes)));
    host.gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return Boxes(u"任务已完成!") == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return !w->manager().IsBusy(); }));
}

TEST_F(SearchWindowTest, AStoppedSearchSaysSoWithTheMatchesFoundByThen) {
    const std::u16string a = folder.Write("a.txt", "hit 1\nhit 2\nblock\nhit 3\n");
    const std::u16string b = folder.Write("b.txt", "hit 4\n");
    host.SelectFiles({a, b});
    auto w = MakeWindow();
    w->OpenSearchWindow();
    SearchAndStopWhileHeld(*w);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PumpUntil([&] { return boxes.Count() == 1; }));
    EXPECT_EQ(boxes.Requests()[0].text, u"任务已停止,已找到2行匹配!");
    ASSERT_TRUE(PumpUntil([&] { return !w->manager().IsBusy(); }));
}

TEST_F(SearchWindowTest, AFileKeepsABoundedNumberOfMatchNodes) {
    // Every line matches: the tree keeps the first nodes and a last row counting the rest, so
    // that millions of hits cost neither the UI thread nor memory more than these.
    constexpr int kLines = kMaxMatchNodes + 1234;
    std::string lines;
    for (int i = 1; i <= kLines; ++i) lines += "hit " + std::to_string(i) + "\n";
    const std::u16string many = folder.Write("many.txt", lines);
    const std::u16string few = folder.Write("few.txt", "hit\n");
    host.SelectFiles({many, few});
    auto w = MakeWindow();
    w->OpenSearchWindow();
    Search(*w, QStringLiteral("hit"));
    ASSERT_TRUE(PumpUntil([&] { return Boxes(u"任务已完成!") == 1; }));
    QTreeWidget* tree = Tree(*w);
    ASSERT_EQ(Texts(nullptr, tree), (std::vector<std::u16string>{many, few}));
    const std::vector<std::u16string> matches = Texts(tree->topLevelItem(0), tree);
    ASSERT_EQ(matches.size(), static_cast<size_t>(kMaxMatchNodes) + 1);
    EXPECT_EQ(matches[kMaxMatchNodes - 1],
              u"<行数>:" + Utf8ToUtf16(std::to_string(kMaxMatchNodes)) +
                  u"   <匹配条件>:hit   <所在行内容>:hit " +
                  Utf8ToUtf16(std::to_string(kMaxMatchNodes)));
    // The last child counts the 1234 lines that got no node.
    EXPECT_EQ(matches.back(), u"……还有1234行匹配未列出");
    // The file's state still counts every matching line, not only those with nodes.
    EXPECT_EQ(w->fileStates().With(many, [](FileState& s) { return s.matchCount; }), kLines);
    // few.txt still keeps its one match node: the limit applies to each file on its own.
    EXPECT_EQ(Texts(tree->topLevelItem(1), tree).size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return !w->manager().IsBusy(); }));
}

TEST_F(SearchWindowTest, GoingAwayAfterTheLoopEndedDoesNotHang) {
    const std::u16string a = folder.Write("a.txt", "hit\n");
    host.SelectFiles({a});
    auto w = MakeWindow();
    w->OpenSearchWindow();
    Search(*w, QStringLiteral("hit"));
    // The waiter waits for the loop to show the final status; the loop ends instead.
    ASSERT_TRUE(WaitUntil([] { return WaitingUiThreadCallers() == 1; }));
    // Closing the channel ends that call without running it; destroying the window must then join
    // the threads and return.
    channel->Close();
    w.reset();  // stops the search and joins its threads
    SUCCEED();
}

TEST(ContentSearchWindowText, ALineNumberPast32BitsIsShownAsCounted) {
    // 2147483651 is 4 past the largest 32-bit signed value, yet it is shown in full.
    EXPECT_TRUE(ContentSearchWindow::MatchNodeText(2147483651, u"g", u"x")
                    .starts_with(u"<行数>:2147483651   <匹配条件>:g"));
}

TEST(ResultTree, BarGeometryAndColours) {
    struct Case {
        QRect row;
        double percent;
        QRect bar;
    };
    const Case cases[] = {
        {QRect(0, 30, 200, 30), 0.0, QRect()},
        {QRect(0, 30, 200, 30), 0.0000005, QRect()},
        {QRect(0, 30, 200, 30), 50.0, QRect(0, 30, 100, 30)},
        {QRect(20, 60, 200, 30), 50.0, QRect(0, 60, 100, 30)},  // always from x = 0
        {QRect(0, 0, 10, 30), 33.3, QRect(0, 0, 3, 30)},         // truncated
        {QRect(0, 0, 240, 30), 100.0, QRect(0, 0, 240, 30)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressBarRect(c.row, c.percent), c.bar) << c.percent;
    }
    EXPECT_EQ(KitColour(kPendingColour), QColor(0x00, 0x80, 0x80));
    EXPECT_EQ(KitColour(kDoneColour), QColor(0x80, 0xE0, 0x00));
    EXPECT_EQ(KitColour(kFailedColour), QColor(0xD8, 0xD8, 0x00));
    // This value comes out fully opaque.
    EXPECT_EQ(KitColour(0xFF123456).alpha(), 255);
}

}  // namespace
}  // namespace tolvane::contentscan
