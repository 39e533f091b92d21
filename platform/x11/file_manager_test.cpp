#include "platform/x11/file_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QByteArray>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/message_box.h"
#include "platform/saved_environment_test_util.h"
#include "platform/x11/x11_test_session.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

using testing_util::Eventually;

// The bytes a file URL's reader gets back from its path.
std::string PathBytesOfUrl(const QUrl& url) {
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

std::string WholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FileManager, UrlsCarryTheExactBytesOfThePath) {
    struct Case {
        std::string path;  // bytes, as the system gives them
        const char* item;
        const char* folder;
    };
    const Case cases[] = {
        {"/usr/bin/tool", "file:///usr/bin/tool", "file:///usr/bin"},
        {"/opt/\xff\xfe/run", "file:///opt/%FF%FE/run", "file:///opt/%FF%FE"},
        {"/opt/caf\xe9.bin", "file:///opt/caf%E9.bin", "file:///opt"},  // Latin-1 name
        {"/x/100%/a#b?c", "file:///x/100%25/a%23b%3Fc", "file:///x/100%25"},
        {"/软件/工具 2/t", "file:///%E8%BD%AF%E4%BB%B6/%E5%B7%A5%E5%85%B7%202/t",
         "file:///%E8%BD%AF%E4%BB%B6/%E5%B7%A5%E5%85%B7%202"},
        {"/a/folder/", "file:///a/folder/", "file:///a"},
        {"/tool", "file:///tool", "file:///"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QUrl item = LocalFileUrl(c.path);
        const QUrl folder = HoldingFolderUrl(c.path);
        ASSERT_TRUE(item.isValid());
        ASSERT_TRUE(folder.isValid());
        EXPECT_EQ(item.toString(QUrl::FullyEncoded).toStdString(), c.item);
        EXPECT_EQ(folder.toString(QUrl::FullyEncoded).toStdString(), c.folder);
        EXPECT_EQ(PathBytesOfUrl(item), c.path);
        EXPECT_EQ(item.fragment(), QString());
        EXPECT_EQ(item.query(), QString());
    }
}

TEST(FileManager, TheOpenerGetsTheExactBytesAndItsFailureIsTold) {
    // A name that is not UTF-8 reaches the opener as the bytes of the file; when the opener
    // fails, the user reads why.
    MessageBoxRecorder boxes;
    const QUrl url = LocalFileUrl("/tmp/odd\xff\xfe.txt");
    ASSERT_TRUE(
        OpenUrlWithOpener({"sh", "-c", "printf 'cannot open %s' \"$0\" >&2; exit 4"}, url));
    ASSERT_TRUE(Eventually([&] { return boxes.Count() > 0; }));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Requests()[0].caption, u"打开失败:");
    EXPECT_EQ(boxes.Requests()[0].text, u"cannot open file:///tmp/odd%FF%FE.txt");
    // An opener that works says nothing; one that is missing is not started.
    ASSERT_TRUE(OpenUrlWithOpener({"true"}, url));
    EXPECT_FALSE(OpenUrlWithOpener({"/nonexistent/opener"}, url));
    EXPECT_EQ(boxes.Count(), 1u);
}

// Without a file manager the folder that holds the item is opened by the desktop's application
// for folders, given its exact bytes; without either, both causes are told.
TEST(FileManager, WithoutAFileManagerTheFolderIsOpenedElseBothCausesAreTold) {
    TempFolder folder{"tolvane-reveal"};
    const std::string root = folder.path().string();
    SavedEnvironment environment{"DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                 "XDG_DATA_HOME", "XDG_DATA_DIRS", "PATH"};
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-bus").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root + "/etc").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root + "/usr").c_str(), 1);
    // An opener of our own that writes down what it was given.
    std::filesystem::create_directories(root + "/bin");
    const std::string given = root + "/given";
    std::ofstream(root + "/bin/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << given << ".part'\n"
                                          << "mv '" << given << ".part' '" << given << "'\n";
    chmod((root + "/bin/xdg-open").c_str(), 0755);
    const char* path = getenv("PATH");
    setenv("PATH", (root + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    const std::string item = root + "/raw\xff/a b.txt";

    std::u16string why;
    EXPECT_FALSE(ShowInFolder(item, why));
    EXPECT_NE(why.find(u"没有会话总线"), std::u16string::npos);
    EXPECT_NE(why.find(u"\n没有可以打开文件夹的应用程序。"), std::u16string::npos);
    EXPECT_FALSE(std::filesystem::exists(given));

    std::filesystem::create_directories(root + "/data/applications");
    std::ofstream(root + "/data/applications/folders.desktop")
        << "[Desktop Entry]\nName=Folders\nExec=folders %U\nMimeType=inode/directory;\n";
    why.clear();
    EXPECT_TRUE(ShowInFolder(item, why));
    EXPECT_EQ(why, u"");
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(given); }));
    EXPECT_EQ(WholeFile(given), "file://" + root + "/raw%FF");
}

}  // namespace
}  // namespace tolvane
