/*
 * Exercises the result menu and the file actions it offers against a running application with a
 * fake shell and fake message boxes. Each test makes file records and plug-in rows, shows them in
 * the list and captures them as a right click does. It then runs an item or an action and checks
 * the clipboard, what the shell opened, showed or trashed, the boxes asked and the notifications
 * posted. A plug-in subscribed to the context-menu event adds its items through the handle the
 * menu passes it. TearDown closes every popup and drops the subscriptions and the host window, so
 * no menu or plug-in reaches the next test.
 */
#include "app/ui/result_menu.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

#include "app/results/extra_rows.h"
#include "app/pluginhost/host_window.h"
#include "app/results/source_process.h"
#include "app/pluginhost/subscriptions.h"
#include "app/ui/application_test_fixture.h"
#include "app/ui/fake_shell.h"
#include "app/ui/file_actions.h"
#include "app/ui/shell_helpers.h"

namespace tolvane {
namespace {

using namespace ui_test;

// A plug-in that adds two items to every result menu: one that counts its choices, one without
// an action.
int pluginChoices = 0;
// The ids ResultMenuAddItem returned to the plug-in, in the order it added its items; cleared in
// SetUp so each test sees only its own menu's ids.
std::vector<int32_t> pluginItemIds;
void PluginAction() {
    ++pluginChoices;
}
// The context-menu handler: the third argument is the menu being built, and both items go into its
// top level (parent 0) with no flags and no icon.
int32_t OnContextMenu(void*, int32_t, void* menu) {
    pluginItemIds.push_back(ResultMenuAddItem(menu, &PluginAction, 0, u"插件命令", 0, nullptr, 0));
    // A null plain function still gets an item and an id, but choosing that item finds no action
    // to run.
    pluginItemIds.push_back(ResultMenuAddItem(menu, static_cast<void (*)()>(nullptr), 0,
                                              u"无动作", 0, nullptr, 0));
    return 0;
}

class ResultMenuTest : public ApplicationFixture {
  protected:
    // Start brings the application up before the host window is installed, and root_ is the folder
    // record every File record is put under.
    void SetUp() override {
        ApplicationFixture::SetUp();
        Start();
        app_->InstallHostWindow();  // files open through the host's row action
        // The tree's root becomes a folder record with no parent (-1).
        root_ = AddFileRecord(Utf8ToUtf16(tree_.root()), -1, kFolderType);
        // The plug-in's counters are globals, so each test resets them.
        pluginChoices = 0;
        pluginItemIds.clear();
    }
    void TearDown() override {
        while (QWidget* menu = QApplication::activePopupWidget()) menu->close();
        ClearSubscriptions();
        SetHostWindow(nullptr);
        ApplicationFixture::TearDown();
    }

    // A file on disk and its record.
    int32_t File(const std::string& name) {
        // The file is made on disk first, then recorded by its bare name under root_; names whose
        // bytes are not UTF-8 are recorded this way too.
        tree_.File(name);
        return AddFileRecord(Utf8ToUtf16Lossless(name), root_);
    }
    std::u16string PathOf(const std::string& name) const { return Utf8ToUtf16(tree_.Path(name)); }
    QString QPathOf(const std::string& name) const { return QString::fromStdString(tree_.Path(name)); }

    // Inserts a row for the plug-in named <plug-in> with a key made distinct by the running count,
    // and returns ExtraRowId of that count, so the first row is ExtraRowId(0).
    int32_t PluginRow(std::u16string name, std::u16string folder) {
        ExtraRow row;
        row.名称 = std::move(name);
        row.目录 = std::move(folder);
        row.key = u"row" + Utf8ToUtf16(std::to_string(pluginRows_));
        InsertExtraRow(u"<plug-in>", 1, row);
        return ExtraRowId(pluginRows_++);
    }

    // The rows in the list, all selected, and captured as a right click captures them.
    void Capture(const std::vector<int32_t>& ids) {
        // Show puts the ids in the list and SelectAll selects each of them; the assert checks that
        // CaptureSelection took every one, so no test acts on a partial selection.
        Show(ids);
        app_->Window().ResultRows()->SelectAll();
        ASSERT_EQ(CaptureSelection(app_->Window().SelectedIds()), static_cast<int32_t>(ids.size()));
    }
    void Show(const std::vector<int32_t>& ids) {
        {
            // The visible ids are replaced under their lock before the window is told that results
            // are ready, and the notice carries the current QuerySerial.
            std::lock_guard hold(VisibleResultIdsLock);
            VisibleResultIds = ids;
        }
        app_->Window().OnNotice(NoticeKind::ResultsReady,
                       Results(static_cast<int32_t>(ids.size()), true, 0, QuerySerial.load()));
    }
    // Copies the visible ids under the lock, so a test can compare what the list holds after an
    // action such as delete.
    static std::vector<int32_t> Visible() {
        std::lock_guard hold(VisibleResultIdsLock);
        return {VisibleResultIds.begin(), VisibleResultIds.end()};
    }
    static QString ClipboardText() { return QGuiApplication::clipboard()->text(); }

    int32_t root_ = -1;
    int32_t pluginRows_ = 0;
    FakeShell shell_;
};

// Returns the first item whose caption matches, or null when none does.
QAction* ActionNamed(const QMenu* menu, const QString& caption) {
    for (QAction* action : menu->actions()) {
        if (action->text() == caption) return action;
    }
    return nullptr;
}

TEST_F(ResultMenuTest, TheWindowsItemsComeFirstThenThePluginsItems) {
    // A first subscription for the context-menu event returns 1.
    ASSERT_EQ(SubscribeEvent(u"<plug-in>", HostEventContextMenu,
                             reinterpret_cast<HostEventCallback>(&OnContextMenu), nullptr),
              1);
    Show({File("a.txt")});
    app_->Window().ResultRows()->SetSelectItem(0);
    ShowResultMenu(app_->Window().MainWindow(), app_->Window().SelectedIds());

    // MenuCallbackMap is ordered by id, so the expected list runs from 2,000,000,001 to
    // 2,000,000,011 with no gap: nine ids for the window's items, then two for the plug-in's.
    std::vector<int32_t> ids;
    for (const auto& [id, callback] : MenuCallbackMap) ids.push_back(id);
    std::vector<int32_t> expected;
    for (int32_t id = 2000000001; id <= 2000000011; ++id) expected.push_back(id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(pluginItemIds, (std::vector<int32_t>{2000000010, 2000000011}));

    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // Six top-level captions and the plug-in's two: the window's nine ids cover these six and the
    // three items of the path-info sub-menu.
    EXPECT_EQ(MenuCaptions(menu), (QStringList{"打开", "定位目录", "复制", "剪切", "删除", "路径信息",
                                           "插件命令", "无动作"}));
    const QMenu* pathInfo = ActionNamed(menu, QStringLiteral("路径信息"))->menu();
    ASSERT_NE(pathInfo, nullptr);
    EXPECT_EQ(MenuCaptions(pathInfo), (QStringList{"复制文件名", "复制文件路径", "复制目录路径"}));

    // Chosen, the plug-in's item calls the plug-in; the item without an action says so.
    ActionNamed(menu, QStringLiteral("插件命令"))->trigger();
    EXPECT_TRUE(WaitUntil([] { return pluginChoices == 1; }));
    // 2,000,000,011 is the plug-in's second item, the one added with a null function; it is chosen
    // by id because it has no action to trigger.
    app_->OnPopupCommand(2000000011);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, u"你点击的菜单不对啊?");
    // The window's own item: its action on the captured row.
    ActionNamed(pathInfo, QStringLiteral("复制文件路径"))->trigger();
    // Copied paths end every line with a newline, so one row gives its path and then \n.
    EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == QPathOf("a.txt") + "\n"; }));
}

TEST_F(ResultMenuTest, ARightClickWithoutSelectionShowsNoMenuAndEndsTheOldOne) {
    Show({File("a.txt")});
    app_->Window().ResultRows()->SetSelectItem(0);
    ShowResultMenu(app_->Window().MainWindow(), app_->Window().SelectedIds());
    // Nine callbacks: one file row and no plug-in subscribed, so only the window's own items.
    ASSERT_EQ(MenuCallbackMap.size(), 9u);
    QApplication::activePopupWidget()->close();

    app_->Window().ResultRows()->ClearSelection();
    ShowResultMenu(app_->Window().MainWindow(), app_->Window().SelectedIds());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(TakeNotifications(), (QStringList{"未选择", "至少需要选中一个对象之后,才能右键!"}));
    // The empty selection still started a new generation, so nothing from the earlier menu is left
    // in the map.
    EXPECT_TRUE(MenuCallbackMap.empty());
    app_->OnPopupCommand(2000000001);  // a late choice from the old menu
    // The late id finds no callback, so RunMenuItem answers with the same does-nothing box as for
    // an item without an action.
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, u"你点击的菜单不对啊?");
}

// The handle of a menu that is gone is kept on purpose: it must be refused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
TEST_F(ResultMenuTest, ItemsGoOnlyIntoAMenuBeingBuilt) {
    // Nothing is selected here; the call only starts a new generation, so the first id handed out
    // below is 2,000,000,001.
    CaptureSelection(app_->Window().SelectedIds());
    // A null handle is refused with -1 before any id is used up.
    EXPECT_EQ(ResultMenuAddItem(nullptr, MenuCallback(), 0, u"x", 0, nullptr, 0), -1);
    void* gone = nullptr;
    {
        ResultMenu built;
        // The address outlives the menu: after the block it names no menu being built.
        gone = &built;
        EXPECT_EQ(ResultMenuAddItem(&built, MenuCallback(), 0, u"a", 0, nullptr, 0), 2000000001);
        // An icon from image bytes; no icon without bytes or with a length that is not positive.
        const ByteBuffer png = PngBytes();
        EXPECT_EQ(ResultMenuAddItem(&built, MenuCallback(), 0, u"b", 0, png.data(),
                                    static_cast<int32_t>(png.size())),
                  2000000002);
        // A negative length with real bytes gives no icon, but the item is still added and takes
        // the next id.
        EXPECT_EQ(ResultMenuAddItem(&built, MenuCallback(), 0, u"c", 0, png.data(), -5), 2000000003);
        ASSERT_EQ(built.Entries().size(), 3u);
        EXPECT_TRUE(built.Entries()[0].icon.isNull());
        EXPECT_FALSE(built.Entries()[1].icon.isNull());
        EXPECT_TRUE(built.Entries()[2].icon.isNull());
    }
    // The handle of a menu no longer being built is refused, and uses up no id.
    EXPECT_EQ(ResultMenuAddItem(gone, MenuCallback(), 0, u"late", 0, nullptr, 0), -1);
    ResultMenu next;
    // 2,000,000,004 follows the first menu's three ids: the refused call took none, and a new
    // ResultMenu alone does not restart the count.
    EXPECT_EQ(ResultMenuAddItem(&next, MenuCallback(), 0, u"d", 0, nullptr, 0), 2000000004);
}
#pragma GCC diagnostic pop

TEST_F(ResultMenuTest, OpeningTenRowsOrMoreAsksFirst) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(File("f" + std::to_string(i) + ".txt"));
    // The rows captured, the answer the fake box gives, and how many questions and opened files
    // are expected.
    struct Case {
        size_t rows;
        MessageAnswer answer;
        size_t questions;
        size_t opened;
    };
    // Nine rows open without a question; ten ask once, and No then opens none while Yes opens all
    // ten.
    for (const Case& c : {Case{9, MessageAnswer::No, 0, 9}, Case{10, MessageAnswer::No, 1, 0},
                          Case{10, MessageAnswer::Yes, 1, 10}}) {
        SCOPED_TRACE(c.rows);
        boxes_.Clear();
        boxes_.SetAnswer(c.answer);
        shell_->opened.clear();
        // Each case captures the first c.rows of the same ten files.
        Capture(std::vector<int32_t>(ids.begin(), ids.begin() + static_cast<ptrdiff_t>(c.rows)));
        OpenSelectedFiles(app_->Window().MainWindow());
        EXPECT_EQ(boxes_.Count(), c.questions);
        if (c.questions > 0) {
            EXPECT_EQ(boxes_.Requests()[0].text,
                      u"选中打开的文件比较多,可能会让系统卡顿,确定要继续打开吗?");
        }
        EXPECT_EQ(shell_->opened.size(), c.opened);
    }
    // After the last case (ten rows, Yes), the first URL the shell opened is the first file in
    // list order.
    EXPECT_EQ(shell_->opened[0], QUrl::fromLocalFile(QPathOf("f0.txt")));
}

TEST_F(ResultMenuTest, CopiedTextsHoldOneLinePerRow) {
    const int32_t a = File("a b.txt");
    // A plug-in row with an empty name and a folder text that is a URL, not a path.
    const int32_t emptyName = PluginRow(u"", u"https://example.org/");
    const int32_t pluginRow = PluginRow(u"p", u"/srv/");
    // A file name that holds a newline, so its copied line must be quoted to stay one line.
    const int32_t twoLines = File("two\nlines");
    Capture({a, emptyName, pluginRow, twoLines});
    const QString root = QString::fromStdString(tree_.root());

    CopySelectedNames(app_->Window().MainWindow());
    // Four rows, four lines: the empty name still gives an empty line, and the newline name is
    // written as $'two\nlines'.
    EXPECT_EQ(ClipboardText(), QStringLiteral("a b.txt\n\np\n$'two\\nlines'\n"));
    // Paths: file rows only.
    CopySelectedPaths(app_->Window().MainWindow());
    // Only the two file rows give paths; the quoted one wraps the whole path in $'...' with its
    // newline written as \n.
    EXPECT_EQ(ClipboardText(), QPathOf("a b.txt") + "\n$'" + QPathOf("two\\nlines") + "'\n");
    // Folders: a plug-in row's folder text too, when it is a path.
    CopySelectedDirectories(app_->Window().MainWindow());
    // The root for each file row, /srv/ for the second plug-in row and no line for the URL; each
    // folder ends in a slash.
    EXPECT_EQ(ClipboardText(), root + "/\n/srv/\n" + root + "/\n");

    // Files: the file rows, for a file manager to paste.
    CopySelectedFiles(app_->Window().MainWindow());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(QPathOf("a b.txt")),
                                         QUrl::fromLocalFile(QPathOf("two\nlines"))}));
    // The first line of this target names the operation: copy here, and cut after
    // CutSelectedFiles.
    EXPECT_TRUE(data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("copy\n"));
    CutSelectedFiles(app_->Window().MainWindow());
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->data(
                    QStringLiteral("x-special/gnome-copied-files")).startsWith("cut\n"));

    // Only plug-in rows: nothing to copy as files, and no paths (the clipboard is emptied).
    Capture({emptyName, pluginRow});
    CopySelectedFiles(app_->Window().MainWindow());
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->urls().isEmpty());
    CopySelectedPaths(app_->Window().MainWindow());
    EXPECT_TRUE(ClipboardText().isEmpty());
    // Neither action posts a notification when it finds nothing to copy.
    EXPECT_TRUE(TakeNotifications().isEmpty());
}

TEST_F(ResultMenuTest, CopiedNamesNameTheFileWhateverItsBytes) {
    // Every target a reader may ask for: the text targets name each file on one line, quoted as
    // a shell reads it back when it must be; the bytes target holds the exact bytes.
    const struct {
        std::string name;
        std::string line;  // in "text/plain" and "text/plain;charset=utf-8"
        // Whether the path line is quoted too; the plain name and the one that starts with $' are
        // not.
        bool pathQuoted = true;
    } cases[] = {
        {"plain name.txt", "plain name.txt", false},
        {"\xff\xfe", "$'\\xFF\\xFE'"},
        {"two\nlines", "$'two\\nlines'"},
        {"cr\rname", "$'cr\\rname'"},
        {"back\\slash \xe4\xb8\xad\x80", "$'back\\\\slash \xe4\xb8\xad\\x80'"},
        {"it's\n", "$'it\\'s\\n'"},
        {"$'dollar", "$'$\\'dollar'", false},  // only a line that begins so is quoted
    };
    std::vector<int32_t> ids;
    std::string names, paths, nameBytes, pathBytes;
    const std::string root = tree_.root();
    for (const auto& c : cases) {
        ids.push_back(File(c.name));
        names += c.line + "\n";
        // A quoted path is built from the quoted name line: its leading $' is dropped and put
        // before the root instead, so $'two\nlines' becomes $'<root>/two\nlines'.
        paths += c.pathQuoted ? "$'" + root + "/" + c.line.substr(2) : root + "/" + c.name;
        paths += "\n";
        // The bytes target holds each raw name with a NUL after it and no quoting.
        nameBytes += c.name + '\0';
        pathBytes += tree_.Path(c.name) + '\0';
    }
    Capture(ids);
    // Reads one MIME target of the current clipboard as raw bytes.
    const auto target = [](const char* format) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data->data(QString::fromLatin1(format)).toStdString();
    };
    CopySelectedNames(app_->Window().MainWindow());
    EXPECT_EQ(target("text/plain"), names);
    EXPECT_EQ(target("text/plain;charset=utf-8"), names);
    EXPECT_EQ(target(kNameBytesFormat), nameBytes);
    CopySelectedPaths(app_->Window().MainWindow());
    EXPECT_EQ(target("text/plain"), paths);
    EXPECT_EQ(target(kNameBytesFormat), pathBytes);
    CopySelectedDirectories(app_->Window().MainWindow());
    std::string folders, folderBytes;
    // Every file sits directly under the root, so each of the seven rows gives the same folder
    // line.
    for (size_t i = 0; i < ids.size(); ++i) {
        folders += root + "/\n";
        folderBytes += root + "/" + '\0';
    }
    EXPECT_EQ(target("text/plain"), folders);
    EXPECT_EQ(target(kNameBytesFormat), folderBytes);
    EXPECT_TRUE(TakeNotifications().isEmpty());
}

TEST_F(ResultMenuTest, PluginRowsCopyTheTextTheyShow) {
    // Records a source process's path and name, which the plug-in rows' templates below read.
    CaptureSourceProcess(0, 0, u"/usr/bin/xterm", u"xterm");
    const int32_t page = PluginRow(u"第{1}页", u"");
    const int32_t close = PluginRow(u"关闭 [ {{进程名称}} ]", u"{进程路径}");
    Capture({page, close});
    CopySelectedNames(app_->Window().MainWindow());
    // The copied names are the texts the rows show: {1} gives 1, and the doubled-brace field gives
    // xterm, the name recorded above.
    EXPECT_EQ(ClipboardText(), QStringLiteral("第1页\n关闭 [ xterm ]\n"));
    CopySelectedDirectories(app_->Window().MainWindow());
    // The folder field gives the recorded process path, and the first row's empty folder gives no
    // line.
    EXPECT_EQ(ClipboardText(), QStringLiteral("/usr/bin/xterm\n"));
    // Clears the recorded process so later tests do not see it.
    CaptureSourceProcess(0, 0, u"", u"");
}

TEST_F(ResultMenuTest, DeletingAsksFirstAndTrashesWhatTheRowsShowed) {
    const int32_t a = File("a.txt");
    const int32_t b = File("b.txt");
    const int32_t pluginRow = PluginRow(u"p", u"");
    Capture({a, b, pluginRow});
    boxes_.SetAnswer(MessageAnswer::No);
    DeleteSelectedFiles(app_->Window().MainWindow());
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, u"您确定要删除选中的对象吗?");
    EXPECT_EQ(boxes_.Requests()[0].icon, MessageIcon::Question);
    // With No, nothing is trashed and all three rows stay listed.
    EXPECT_TRUE(shell_->trashed.empty());
    EXPECT_EQ(Visible().size(), 3u);

    boxes_.SetAnswer(MessageAnswer::Yes);
    shell_->refused[QPathOf("b.txt")] = EROFS;  // no trash takes it: it stays, listed with why
    DeleteSelectedFiles(app_->Window().MainWindow());
    // Both files are offered to the trash in list order; the plug-in row is no file and is not
    // offered.
    EXPECT_EQ(shell_->trashed, (std::vector<QString>{QPathOf("a.txt"), QPathOf("b.txt")}));
    // Only the trashed file leaves the list, and b, refused, stays.
    EXPECT_EQ(Visible(), (std::vector<int32_t>{b}));
    // The delete sets ListDirty to 1.
    EXPECT_EQ(ListDirty.load(), 1);
    const QStringList notices = TakeNotifications();
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0], QStringLiteral("删除失败"));
    // The failure names the refused path and, on the next line, the reason for EROFS.
    EXPECT_TRUE(notices[1].contains(QPathOf("b.txt") + "\n原因: 只读文件系统"))
        << notices[1].toStdString();
}

TEST_F(ResultMenuTest, ARowWhoseIdNamesAnotherFileByNowIsLeftAlone) {
    const int32_t a = File("a.txt");
    const int32_t b = File("b.txt");
    Capture({a, b});
    // While the menu is open b vanishes and its slot is given to a new file.
    DeleteFileRecord(b);
    // The new record takes b's id, so the captured row's id now names other.txt and StillNames
    // fails for it.
    ASSERT_EQ(File("other.txt"), b);

    CopySelectedPaths(app_->Window().MainWindow());
    EXPECT_EQ(ClipboardText(), QPathOf("a.txt") + "\n");
    // The notice counts the one skipped row.
    EXPECT_EQ(TakeNotifications(),
              (QStringList{"已跳过", "1 个对象在打开菜单之后已经变化, 没有处理."}));

    boxes_.SetAnswer(MessageAnswer::Yes);
    DeleteSelectedFiles(app_->Window().MainWindow());
    // Delete and open also act on a alone; the row whose id now names other.txt is neither trashed
    // nor opened.
    EXPECT_EQ(shell_->trashed, (std::vector<QString>{QPathOf("a.txt")}));
    OpenSelectedFiles(app_->Window().MainWindow());
    ASSERT_EQ(shell_->opened.size(), 1u);
    EXPECT_EQ(shell_->opened[0], QUrl::fromLocalFile(QPathOf("a.txt")));
}

TEST_F(ResultMenuTest, LocatingShowsExistingFilesOnly) {
    const int32_t a = File("a.txt");
    const int32_t gone = File("gone.txt");
    const int32_t raw = File("r\xff.txt");  // a name byte that is not UTF-8
    // gone.txt keeps its record but loses its file.
    std::filesystem::remove(tree_.Path("gone.txt"));
    Capture({PluginRow(u"p", u"/srv/"), a, gone, raw});
    LocateSelectedFiles(app_->Window().MainWindow());
    // Only the files that exist are shown, the non-UTF-8 name included, by their byte paths; the
    // plug-in row and the removed file are passed over without a box.
    EXPECT_EQ(shell_->shown, (std::vector<std::string>{tree_.Path("a.txt"), tree_.Path("r\xff.txt")}));
    EXPECT_EQ(boxes_.Count(), 0u);
}

// Where neither a file manager nor an application for folders answers, each row says so and
// why, as opening does.
TEST_F(ResultMenuTest, LocatingThatNothingCanShowSaysWhy) {
    const int32_t a = File("a.txt");
    const int32_t b = File("b.txt");
    Capture({a, b});
    // No file manager answers, and notShown is the reason the fake shell gives.
    shell_->fileManager = false;
    shell_->notShown = u"没有文件管理器应答\n没有可以打开文件夹的应用程序。";
    LocateSelectedFiles(app_->Window().MainWindow());
    // Both rows still reach the shell, and each failure gets its own box carrying the shell's
    // reason.
    EXPECT_EQ(shell_->shown.size(), 2u);
    ASSERT_EQ(boxes_.Count(), 2u);
    for (const MessageBoxRequest& box : boxes_.Requests()) {
        EXPECT_EQ(box.caption, u"定位目录失败:");
        EXPECT_EQ(box.text, shell_->notShown);
    }
}

}  // namespace
}  // namespace tolvane
