/*
 * Tests the shell helpers against a fake shell, the real clipboard and the desktop trash. Covered
 * are: the texts for open failure codes, opening files (checked before any launch), splitting CRLF
 * path lists and trashing them, putting file lists on the clipboard in the formats file managers
 * read, and moving files into the XDG trash. FakeShell records what was opened or trashed and can
 * be told to refuse, so each case makes a fresh one. Clipboard and trash tests call
 * TestApplication first.
 */
#include "app/ui/shell_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdlib.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <filesystem>
#include <fstream>

#include "app/index/build/test_tree.h"
#include "app/ui/fake_shell.h"
#include "platform/saved_environment_test_util.h"
#include "platform/text_codec.h"
#include "uikit/kit_test_support.h"

namespace tolvane {
namespace {

using ui_test::FakeShell;

// Converts the UTF-8 paths of the temporary tree into the UTF-16 strings the helpers take.
std::u16string U16(const std::string& text) {
    return Utf8ToUtf16(text);
}

TEST(ShellHelpers, ErrorTextsOfTheOpenFailures) {
    // Codes 0, 2, 3, 5, 27, 31 and 32 each have their own text. Any other code, such as 29 or 1,
    // gets the unknown-reason text with the number appended.
    const std::pair<int32_t, std::u16string_view> cases[] = {
        {0, u"操作系统内存不足。"},
        {2, u"找不到指定的文件。"},
        {3, u"未找到指定路径。"},
        {5, u"操作系统拒绝访问指定文件。"},
        {27, u"文件名不完全或无效"},
        {31, u"没有与之相关联的应用程序可以打开此文件。"},
        {32, u"找不到指定的 DLL。"},
        {29, u"未知原因,返回值:29"},
        {1, u"未知原因,返回值:1"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(ShellErrorText(code), text) << code;
}

TEST(ShellHelpers, OpeningIsCheckedBeforeAnythingStarts) {
    testing::TempTree tree;
    tree.Folder("docs");
    tree.File("docs/New Folder (2).txt");
    // The 0xFF byte makes this name invalid UTF-8.
    tree.File("docs/raw\xff.txt");
    const std::u16string file = U16(tree.Path("docs/New Folder (2).txt"));
    // A name byte that is not UTF-8 is found and opened as that byte.
    const std::u16string raw = Utf8ToUtf16Lossless(tree.Path("docs/raw\xff.txt"));
    // The expected URL keeps the raw byte percent-escaped as %FF rather than any replacement
    // character.
    const QUrl rawUrl = QUrl::fromEncoded(QByteArray::fromStdString("file://" + tree.Path("docs/raw%FF.txt")));
    struct Case {
        std::u16string file;
        std::u16string directory;
        bool hasApplication;
        bool openWorks;
        std::u16string error;  // empty: opened
        // The URL the shell should receive; empty when nothing may be started.
        QUrl opened;
    };
    const QUrl fileUrl = QUrl::fromLocalFile(QString::fromStdU16String(file));
    // A bare name is resolved inside `directory`. With no application, nothing is opened, but a
    // failing open still records its URL. A missing file, a missing folder and an empty name each
    // give their own error. A web address is passed on without any application check.
    const Case cases[] = {
        {file, u"", true, true, u"", fileUrl},
        {raw, u"", true, true, u"", rawUrl},
        {U16(tree.Path("docs")) + u"/", u"", true, true, u"",
         QUrl::fromLocalFile(QString::fromStdString(tree.Path("docs/")))},
        {u"New Folder (2).txt", U16(tree.Path("docs")), true, true, u"", fileUrl},
        {file, u"", false, true, u"没有与之相关联的应用程序可以打开此文件。", {}},
        {file, u"", true, false, u"没有与之相关联的应用程序可以打开此文件。", fileUrl},
        {U16(tree.Path("docs/missing.txt")), u"", true, true, u"找不到指定的文件。", {}},
        {U16(tree.Path("gone/missing.txt")), u"", true, true, u"未找到指定路径。", {}},
        {u"", u"", true, true, u"找不到指定的文件。", {}},
        {u"https://example.org/a b", u"", false, true, u"", QUrl(QStringLiteral("https://example.org/a b"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.file));
        FakeShell shell;
        shell->hasApplication = c.hasApplication;
        shell->openWorks = c.openWorks;
        // Starts as "unchanged" so a success can be shown to leave the error untouched.
        std::u16string error = u"unchanged";
        EXPECT_EQ(OpenWithShell(c.file, u"", c.directory, error), c.error.empty());
        EXPECT_EQ(error, c.error.empty() ? u"unchanged" : c.error);
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(shell->opened.empty());
        } else {
            ASSERT_EQ(shell->opened.size(), 1u);
            EXPECT_EQ(shell->opened[0], c.opened);
        }
    }
}

TEST(ShellHelpers, PathListsEndAtTheirFirstEmptyPart) {
    EXPECT_EQ(SplitPathList(u"/a\r\n/b c\r\n"), (std::vector<std::u16string>{u"/a", u"/b c"}));
    // The empty part between the two CRLFs ends the list, so "/b" is dropped.
    EXPECT_EQ(SplitPathList(u"/a\r\n\r\n/b"), (std::vector<std::u16string>{u"/a"}));
    EXPECT_TRUE(SplitPathList(u"").empty());

    FakeShell shell;
    EXPECT_FALSE(DeleteToRecycleBin(u""));
    // The result is true even though "/b" is never trashed, because the list ends before it.
    EXPECT_TRUE(DeleteToRecycleBin(u"/a\r\n\r\n/b"));
    EXPECT_EQ(shell->trashed, (std::vector<QString>{QStringLiteral("/a")}));
    // A path no trash takes fails the whole call, yet the others still go.
    shell->refused[QStringLiteral("/c")] = EACCES;
    EXPECT_FALSE(DeleteToRecycleBin(u"/c\r\n/d"));
    EXPECT_EQ(shell->trashed.back(), QStringLiteral("/d"));
}

TEST(ShellHelpers, FilesGoOnTheClipboardForFileManagers) {
    TestApplication();
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Case {
        int32_t mode;
        QByteArray verb;
        QByteArray cutSelection;
    };
    // Mode 1 copies; modes 0 and 2 both cut, which also sets the KDE cut flag to "1".
    for (const Case& c : {Case{1, "copy", "0"}, Case{0, "cut", "1"}, Case{2, "cut", "1"}}) {
        ASSERT_TRUE(PutFilesOnClipboard(u"/a/New Folder (2).txt\r\n/b/中文.md\r\n", c.mode));
        const QMimeData* data = clipboard->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/a/New Folder (2).txt")),
                                             QUrl::fromLocalFile(QStringLiteral("/b/中文.md"))}));
        // The GNOME format is the verb line, then one percent-escaped file URL per line, with no
        // trailing newline.
        EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
                  c.verb + "\nfile:///a/New%20Folder%20(2).txt\nfile:///b/%E4%B8%AD%E6%96%87.md");
        EXPECT_EQ(data->data(QStringLiteral("application/x-kde-cutselection")), c.cutSelection);
    }
    // File managers get the bytes of a name that is not UTF-8, not another name.
    ASSERT_TRUE(PutFilesOnClipboard(Utf8ToUtf16Lossless("/c/x\xff y.txt"), 1));
    EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\nfile:///c/x%FF%20y.txt");
    EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("text/uri-list")), "file:///c/x%FF%20y.txt\r\n");
    // An empty list still succeeds and leaves no URLs.
    ASSERT_TRUE(PutFilesOnClipboard(u"", 1));  // an empty file list
    EXPECT_TRUE(clipboard->mimeData()->urls().isEmpty());

    PutTextOnClipboard(u"/a b/c\n");
    EXPECT_EQ(clipboard->text(), QStringLiteral("/a b/c\n"));
    PutTextOnClipboard(u"");
    EXPECT_TRUE(clipboard->text().isEmpty());
}

// The desktop's own trash: the file moves into $XDG_DATA_HOME/Trash with its .trashinfo, and
// nothing is deleted. A name that is not UTF-8 goes the same way.
TEST(ShellHelpers, TheDesktopTrashKeepsTheFile) {
    TestApplication();
    testing::TempTree tree;
    tree.Folder("data");
    tree.Folder("docs");
    std::ofstream(tree.Path("docs/keep me.txt")) << "content";
    std::ofstream(tree.Path("docs/bad_\xFF.txt")) << "bytes";
    {
        // SavedEnvironment restores XDG_DATA_HOME when this scope ends, so the test's trash
        // location applies only to these calls.
        SavedEnvironment environment{"XDG_DATA_HOME"};
        setenv("XDG_DATA_HOME", tree.Path("data").c_str(), 1);
        EXPECT_TRUE(MoveToTrash(U16(tree.Path("docs/keep me.txt"))));
        EXPECT_TRUE(MoveToTrash(Utf8ToUtf16Lossless(tree.Path("docs/bad_\xFF.txt"))));
        // A missing file and an empty path both return false.
        EXPECT_FALSE(MoveToTrash(U16(tree.Path("docs/not there.txt"))));
        EXPECT_FALSE(MoveToTrash(u""));
    }
    namespace fs = std::filesystem;
    EXPECT_FALSE(fs::exists(tree.Path("docs/keep me.txt")));
    EXPECT_FALSE(fs::exists(tree.Path("docs/bad_\xFF.txt")));
    // The trashed copy keeps the raw byte in its name.
    EXPECT_TRUE(fs::exists(tree.Path("data/Trash/files/bad_\xFF.txt")));
    std::ifstream kept(tree.Path("data/Trash/files/keep me.txt"));
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "content");
    std::ifstream info(tree.Path("data/Trash/info/keep me.txt.trashinfo"));
    const std::string infoText((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    // The original place, written plainly or URL-escaped.
    EXPECT_TRUE(infoText.find("Path=" + tree.Path("docs/keep me.txt")) != std::string::npos ||
                infoText.find("Path=" + tree.Path("docs/keep%20me.txt")) != std::string::npos)
        << infoText;
}

}  // namespace
}  // namespace tolvane
