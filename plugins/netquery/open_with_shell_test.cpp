#include "plugins/netquery/open_with_shell.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

// Stands in for the browser: QDesktopServices hands it the links it is asked to open.
class LinkCatcher : public QObject {
    Q_OBJECT
  public slots:
    void open(const QUrl& url) {
        links.push_back(QString::fromUtf8(url.toEncoded()).toStdU16String());
    }

  public:
    std::vector<std::u16string> links;
};

TEST(OpenWithShell, OpensOnlyWebLinksAndSaysWhyOthersAreRefused) {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "netquery_test";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);  // lives until the process ends
    }
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    struct Case {
        std::u16string link;
        std::u16string opened;  // empty: refused
    };
    const Case cases[] = {
        {u"https://www.baidu.com/link?url=1&x=2", u"https://www.baidu.com/link?url=1&x=2"},
        {u"http://a.example/a b", u"http://a.example/a%20b"},
        {u"HTTPS://A.example/P", u"https://a.example/P"},
        {u" https://a.example/ ", u"https://a.example/"},
        {u"", u""},
        {u"https://", u""},
        {u"/link?url=1", u""},
        {u"ftp://a.example/f", u""},
        {u"file:///etc/passwd", u""},
        {u"javascript:alert(1)", u""},
        {u"mailto:someone@a.example", u""},
        {u"-oProxyCommand=x", u""},
    };
    for (const Case& c : cases) {
        catcher.links.clear();
        std::u16string error = u"stale";
        const bool opened = OpenWithShell(c.link, error);
        EXPECT_EQ(opened, !c.opened.empty()) << Utf16ToUtf8(c.link);
        if (opened) {
            EXPECT_EQ(catcher.links, std::vector<std::u16string>{c.opened});
            EXPECT_EQ(error, u"");
        } else {
            EXPECT_TRUE(catcher.links.empty()) << Utf16ToUtf8(c.link);
            EXPECT_NE(error.find(c.link), std::u16string::npos) << Utf16ToUtf8(error);
        }
    }
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
}

}  // namespace
}  // namespace tolvane

#include "open_with_shell_test.moc"
