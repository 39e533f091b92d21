// The instrumented text goes on the X11 clipboard right after the source program copied its
// selection there, as it does when the command runs.
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "platform/x11/x11_test_session.h"
#include "plugins/crashpin/crash_locate_command.h"
#include "plugins/crashpin/sdk_crashpin_host.h"

namespace tolvane::crashpin {
namespace {

TEST(CrashPinX11, TheClipboardIsTakenBackFromTheProgramThatJustCopied) {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "no xclip";
    // A display of its own: no other test's copy can take the clipboard meanwhile.
    testing_util::X11TestSession session;
    std::string why;
    if (!session.Start(why)) GTEST_SKIP() << "no private X display: " << why;
    int argc = 1;
    char name[] = "crashpin_x11_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    SdkCrashPinHost host;  // not asked: the writes run on the UI thread

    // An earlier write gives the program's X connection a time of its own...
    ASSERT_TRUE(WriteClipboardText(host, u"earlier text"));
    // ...and the source program copies later, while the command holds the UI thread: the event
    // that tells of the new owner is still waiting in the queue.
    QProcess source;
    source.setProcessChannelMode(QProcess::MergedChannels);
    source.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                           QStringLiteral("-quiet")});
    ASSERT_TRUE(source.waitForStarted());
    source.write("copied source");
    source.closeWriteChannel();
    // In the foreground xclip says so once the clipboard is its own.
    QByteArray said;
    while (!said.contains("Waiting for selection requests") && source.waitForReadyRead(30000))
        said += source.readAll();
    ASSERT_TRUE(said.contains("Waiting for selection requests")) << said.constData();

    EXPECT_TRUE(WriteClipboardText(host, u"instrumented text"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("instrumented text"));

    // xclip ends once it no longer owns the clipboard.
    if (!source.waitForFinished(10000)) {
        source.kill();
        source.waitForFinished();
    }
}

}  // namespace
}  // namespace tolvane::crashpin
