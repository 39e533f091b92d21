// The clipboard history on the real X11 clipboard: another program copies with QClipboard, the
// copy is recorded with that program as its source, and a password manager's copy is not.
#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>

#include "plugins/clipboard/clipboard_app.h"
#include "plugins/clipboard/record_query.h"
#include "plugins/clipboard/test_support.h"

namespace tolvane::clipboard {
namespace {

TEST(ClipboardX11, CopiesOfAnotherProgramAreRecordedButNotPasswords) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    int argc = 1;
    char name[] = "clipboard_x11_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));

    FakeClipboardHost host;
    FakeRecordClock clock;
    ClipboardApp clip(host, clock);
    QObject window;
    ASSERT_TRUE(clip.InstallMonitor(&window));

    QProcess helper;
    helper.start(QStringLiteral(COPY_HELPER_PATH), {});
    ASSERT_TRUE(helper.waitForStarted());
    auto copy = [&](const char* line) {
        helper.write(QByteArray(line) + "\n");
        return WaitUntil([&] { return helper.canReadLine() && helper.readLine() == "ok\n"; });
    };

    ASSERT_TRUE(copy("text hello from another program"));
    ASSERT_TRUE(WaitUntil([&] { return clip.Manager().RecordCount() == 1; }));
    {
        TableReadHold hold(clip.Manager().Table().Lock());
        KeyValueTable record;
        ASSERT_TRUE(GetRecordAsTable(clip.Manager().Table().Table(), 0, record));
        EXPECT_EQ(record.GetText(kFieldString), u"hello from another program");
        EXPECT_EQ(record.GetInt(kFieldType), CopyTypeText);
        EXPECT_EQ(record.GetText(kFieldSource), u"clipboard_copy_helper");
    }

    // The password manager's copy is read and dropped; the copy after it is recorded again.
    const uint32_t seen = clip.Monitor().LastSequenceNumber;
    ASSERT_TRUE(copy("secret hunter2"));
    ASSERT_TRUE(WaitUntil([&] { return clip.Monitor().LastSequenceNumber > seen; }));
    ASSERT_TRUE(copy("text after the password"));
    ASSERT_TRUE(WaitUntil([&] { return clip.Manager().RecordCount() == 2; }));
    ASSERT_TRUE(clip.Manager().WaitForIdle(std::chrono::seconds(30)));
    clip.Search().HandleSearchEvent(1, u"hunter2");
    EXPECT_TRUE(host.Rows().empty());
    clip.Search().HandleSearchEvent(2, u"after the password");
    EXPECT_EQ(host.Rows().size(), 1u);

    helper.write("quit\n");
    helper.closeWriteChannel();
    EXPECT_TRUE(helper.waitForFinished(30000));
}

}  // namespace
}  // namespace tolvane::clipboard
