/*
 * Checks OpenWithShell against a desktop built for the test. The XDG variables point into a
 * temporary folder whose only application claims http and https links, and $BROWSER is unset.
 * LinkCatcher is registered as the URL handler for both schemes, so each link that is accepted
 * lands in its list instead of a browser. Every case is checked both ways: what was opened, or
 * that nothing was and the error names the link.
 */
#include "plugins/netquery/open_with_shell.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "platform/saved_environment_test_util.h"
#include "platform/text_codec.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

// Stands in for the browser: QDesktopServices hands it the links it is asked to open.
class LinkCatcher : public QObject {
    Q_OBJECT
  public slots:
    // toEncoded gives the percent-encoded form, which the cases expect, so a space arrives as
    // "%20".
    void open(const QUrl& url) {
        links.push_back(QString::fromUtf8(url.toEncoded()).toStdU16String());
    }

  public:
    std::vector<std::u16string> links;
};

// OpenWithShell opens nothing without a QGuiApplication, so one is made when none exists. argc and
// argv are static because QCoreApplication keeps references to them for its whole life.
TEST(OpenWithShell, OpensOnlyWebLinksAndSaysWhyOthersAreRefused) {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "netquery_test";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);  // lives until the process ends
    }
    // A desktop of the test's own, whose one application takes web links.
    SavedEnvironment environment{"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                                 "XDG_DATA_DIRS", "BROWSER"};
    TempFolder desktop{"tolvane-browser"};
    const std::filesystem::path root = desktop.path();
    // These three point at a folder that is never created, so the only application the desktop can
    // find is the one written under XDG_DATA_HOME.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"})
        setenv(name, (root / "empty").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // With BROWSER unset, whether a link is accepted rests only on the association written below.
    unsetenv("BROWSER");
    std::filesystem::create_directories(root / "data/applications");
    std::ofstream(root / "data/applications/browser.desktop")
        << "[Desktop Entry]\nName=Browser\nExec=browser %u\n"
           "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    struct Case {
        std::u16string link;
        std::u16string opened;  // empty: refused
    };
    // Each accepted case expects the exact encoded link: trimmed blanks, a lowercased scheme, a
    // space as %20. Refused are an empty text, a link without host, a relative link, other schemes
    // and a text that starts like a command-line option.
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
        // The error starts as "stale" so that an accepted link is shown to clear it.
        std::u16string error = u"stale";
        const bool opened = OpenWithShell(c.link, error);
        EXPECT_EQ(opened, !c.opened.empty()) << Utf16ToUtf8(c.link);
        if (opened) {
            EXPECT_EQ(catcher.links, std::vector<std::u16string>{c.opened});
            EXPECT_EQ(error, u"");
        } else {
            EXPECT_TRUE(catcher.links.empty()) << Utf16ToUtf8(c.link);
            // Every refusal message carries the link exactly as it was given.
            EXPECT_NE(error.find(c.link), std::u16string::npos) << Utf16ToUtf8(error);
        }
    }

    // Without that application a link is refused with the reason, and nothing is started.
    std::filesystem::remove(root / "data/applications/browser.desktop");
    catcher.links.clear();
    std::u16string error;
    EXPECT_FALSE(OpenWithShell(u"https://a.example/", error));
    EXPECT_EQ(error, u"没有可以打开网页链接的应用程序: https://a.example/");
    EXPECT_TRUE(catcher.links.empty());
    // The handlers are removed before catcher, a local, goes out of scope.
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
}

}  // namespace
}  // namespace tolvane

#include "open_with_shell_test.moc"
