#include "plugins/procops/folder_reveal.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <string>

#include "platform/text_codec.h"

namespace tolvane::procops {
namespace {

// The bytes a file URL's reader gets back from its path.
std::string PathBytesOf(const QUrl& url) {
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

TEST(FolderReveal, UrlsCarryTheExactBytesOfTheProgramPath) {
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
        {"/tool", "file:///tool", "file:///"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The path reaches the plug-in as text that keeps each byte that is not UTF-8.
        const std::u16string text = Utf8ToUtf16Lossless(c.path);
        const QUrl item = ItemUrl(text);
        const QUrl folder = HoldingFolderUrl(text);
        ASSERT_TRUE(item.isValid());
        ASSERT_TRUE(folder.isValid());
        EXPECT_EQ(item.toString(QUrl::FullyEncoded).toStdString(), c.item);
        EXPECT_EQ(folder.toString(QUrl::FullyEncoded).toStdString(), c.folder);
        EXPECT_EQ(PathBytesOf(item), c.path);
        EXPECT_EQ(item.fragment(), QString());
        EXPECT_EQ(item.query(), QString());
    }
}

}  // namespace
}  // namespace tolvane::procops
