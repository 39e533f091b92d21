/*
 * Tests OnMiddleButton against FakeSession, which stands in for the desktop with a foreground
 * window, activation requests that succeed after a set count, a virtual clock that only Pause
 * advances, and maps from window to process and from process to executable path. SetUp clears the
 * search and source-process globals, builds an Application from the resource layouts and gives
 * gedit a file-type entry. Each test then presses over some window and checks the captured source,
 * the search box and query globals, and the popups and message boxes that result.
 */
#include "app/ui/middle_button.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <map>
#include <optional>

#include "app/core/query_globals.h"
#include "app/core/settings_test_util.h"
#include "app/index/engine_test_util.h"
#include "app/results/source_process.h"
#include "app/ui/application.h"
#include "app/ui/desktop_session.h"
#include "app/ui/process_association.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "uikit/kit_test_support.h"
#include "uikit/notify_popup.h"

namespace tolvane {
namespace {

// The resource folder with a trailing slash, so that file names can be appended with +.
const QString kResources = QStringLiteral(TOLVANE_RESOURCES_DIR "/");

// A desktop on a virtual clock: the window asked for comes to the front after a number of
// requests (never when negative); windows have the processes and programs they are given.
class FakeSession final : public DesktopSession {
  public:
    intptr_t foreground = 0;
    // With the default 2, the first request leaves the foreground as it is and the second brings
    // the window up: requests 1 ≥ 2 is false, requests 2 ≥ 2 is true.
    int requestsUntilFront = 2;
    int requests = 0;
    std::map<intptr_t, int64_t> processes;
    std::map<int64_t, std::u16string> programs;
    // Only Pause moves the clock, so now − start measures exactly the time OnMiddleButton spent
    // pausing.
    uint64_t now = 5000;

    intptr_t ForegroundWindow() override { return foreground; }
    void RequestActivation(intptr_t window) override {
        ++requests;
        // A negative count never brings the window to the front.
        if (requestsUntilFront >= 0 && requests >= requestsUntilFront) foreground = window;
    }
    bool SendPasteKeys(intptr_t) override { return true; }
    bool CopyFocusedSelection(intptr_t, int32_t, std::u16string&) override { return false; }
    uint64_t Tick() override { return now; }
    void Pause(int32_t milliseconds) override { now += static_cast<uint64_t>(milliseconds); }
    // An unknown window, including the background's 0, has process 0.
    int64_t WindowProcessId(intptr_t window) override {
        const auto found = processes.find(window);
        return found == processes.end() ? 0 : found->second;
    }
    // An unknown process has an empty path, which is how the tests model a program that cannot be
    // read.
    std::u16string ProcessImagePath(int64_t processId) override {
        const auto found = programs.find(processId);
        return found == programs.end() ? u"" : found->second;
    }
};

// A nonzero id, so it differs from the background's 0.
constexpr intptr_t kEditor = 0x3a00007;

class MiddleButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApplication();
        // The source-process and search globals are shared across tests, so each test starts them
        // from zero.
        testing_util::ResetSearchState();
        CaptureSourceProcess(0, 0, u"", u"");
        // An empty settings document, whose folder becomes the program folder with a trailing
        // slash.
        settings_.emplace("{}");
        ApplicationServices services;
        services.programFolder = settings_->folder().path().string() + "/";
        app_ = std::make_unique<Application>(std::move(services));
        app_->BuildMainWindow(kResources + "UI/窗口.xml", kResources + "UI/表项布局.xml");
        // The file types for gedit are the default association that a search press types in.
        app_->Window().ProgramFileTypes().SetText(u"gedit", u"*.txt | *.md");
        // The editor is in front, with process 4242 at /usr/bin/gedit, so the captured name is
        // gedit and matches the entry above.
        desktop_.foreground = kEditor;
        desktop_.processes[kEditor] = 4242;
        desktop_.programs[4242] = u"/usr/bin/gedit";
    }
    void TearDown() override {
        // The application goes first, while the settings folder it was given still exists.
        app_.reset();
        settings_.reset();
    }
    // The value ForegroundWindow returns once the search window has come to the front.
    intptr_t MainId() const { return static_cast<intptr_t>(app_->Window().MainWindow()->winId()); }
    // Collects the label texts of every notice popup on the main window, across all of them.
    QStringList PopupTexts() const {
        QStringList texts;
        for (auto* popup : app_->Window().MainWindow()->findChildren<NotifyPopup*>())
            for (auto* label : popup->findChildren<QLabel*>()) texts << label->text();
        return texts;
    }

    // Optional so that SetUp builds it after the application exists and TearDown can drop it in
    // order.
    std::optional<testing_util::TestSettingsFile> settings_;
    std::unique_ptr<Application> app_;
    FakeSession desktop_;
    // Records message boxes, so tests can assert that none were shown.
    MessageBoxRecorder boxes_;
};

TEST_F(MiddleButtonTest, APressOverAnotherProgramCallsTheWindowUpWithThatProgramAsSource) {
    // Hidden first, so the visibility check shows that the press brought the window up.
    app_->Window().MainWindow()->hide();
    EXPECT_EQ(OnMiddleButton(app_->Window(), desktop_, kEditor), 1);
    EXPECT_EQ(SourceProcess.SourceWindow.load(), kEditor);
    EXPECT_EQ(SourceProcess.SourceProcessId.load(), 4242);
    EXPECT_EQ(CopySourceProcessPath(), u"/usr/bin/gedit");
    EXPECT_EQ(CopySourceProcessName(), u"gedit");
    EXPECT_TRUE(app_->Window().MainWindow()->isVisible());
    EXPECT_EQ(desktop_.foreground, MainId());
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(MiddleButtonTest, TheSourcesNameIsItsExecutablesFileName) {
    // A Windows program run under Wine is known by its Windows path: its name, the one that
    // "*.exe" patterns and associations are kept by, follows the last backslash there.
    const struct {
        std::u16string path, name;
    } cases[] = {
        {u"/usr/bin/gedit", u"gedit"},
        {u"C:\\Program Files\\Vol\\voldev_x.exe", u"voldev_x.exe"},
        {u"voldev_y.exe", u"voldev_y.exe"},
        {u"/usr/local/bin/odd\\name", u"odd\\name"},  // a Linux name may hold a backslash
    };
    for (const auto& c : cases) {
        desktop_.programs[4242] = c.path;
        // After each press the main window is in front, which would make the next press a search.
        // Resetting the foreground keeps every round a capturing press.
        desktop_.foreground = kEditor;
        OnMiddleButton(app_->Window(), desktop_, kEditor);
        EXPECT_EQ(CopySourceProcessPath(), c.path);
        EXPECT_EQ(CopySourceProcessName(), c.name) << Utf16ToUtf8(c.path);
    }
}

TEST_F(MiddleButtonTest, AProgramThatCannotBeReadStillLeavesItsWindowAndProcess) {
    // With no path known, the name is empty, but the window and process are still captured.
    desktop_.programs.clear();
    OnMiddleButton(app_->Window(), desktop_, kEditor);
    EXPECT_EQ(SourceProcess.SourceWindow.load(), kEditor);
    EXPECT_EQ(SourceProcess.SourceProcessId.load(), 4242);
    EXPECT_EQ(CopySourceProcessName(), u"");

    // Over the desktop's background there is no window: nothing to paste into later.
    desktop_.foreground = kEditor;
    // The editor is still in front, but the window under the pointer is 0, so the captured window
    // and process both become 0.
    OnMiddleButton(app_->Window(), desktop_, 0);
    EXPECT_EQ(SourceProcess.SourceWindow.load(), 0);
    EXPECT_EQ(SourceProcess.SourceProcessId.load(), 0);
}

// A window manager that keeps the focus from the window (it only marks it urgent) is named once,
// in a notice, never in a box per press.
TEST_F(MiddleButtonTest, AWindowThatNeverComesToTheFrontIsToldOnceAfterASecond) {
    // Activation never succeeds, so the press keeps asking until its wait runs out.
    desktop_.requestsUntilFront = -1;
    const uint64_t start = desktop_.now;
    OnMiddleButton(app_->Window(), desktop_, kEditor);
    // The press pauses past kShowActivateWait but stops within 50 ms more.
    EXPECT_GT(desktop_.now - start, kShowActivateWait);
    EXPECT_LT(desktop_.now - start, kShowActivateWait + 50);
    EXPECT_TRUE(app_->Window().MainWindow()->isVisible());
    EXPECT_EQ(CopySourceProcessName(), u"gedit");  // the capture stands
    // Three more presses make four failed activations in all, yet only one notice text is
    // expected.
    for (int press = 0; press < 3; ++press) OnMiddleButton(app_->Window(), desktop_, kEditor);
    EXPECT_EQ(boxes_.Count(), 0u);
    const QStringList texts = PopupTexts();
    EXPECT_EQ(texts.count(QStringLiteral("激活窗口失败!")), 1) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.join(u'|').contains(QStringLiteral("focus_on_window_activation focus")));
    auto popups = app_->Window().MainWindow()->findChildren<NotifyPopup*>();
    ASSERT_EQ(popups.size(), 1);
    // The notice stays until the user closes it.
    EXPECT_FALSE(popups[0]->ClosesByItself());
}

TEST_F(MiddleButtonTest, APressOverTheWindowInFrontSearchesTheSourcesAssociation) {
    OnMiddleButton(app_->Window(), desktop_, kEditor);
    ASSERT_EQ(desktop_.foreground, MainId());

    // The default from the file types the program opens.
    const int32_t serial = QuerySerial.load();
    EXPECT_EQ(OnMiddleButton(app_->Window(), desktop_, MainId()), 1);
    EXPECT_EQ(app_->Window().SearchBox()->text(), QStringLiteral("*.txt | *.md"));
    EXPECT_EQ(CopyQueryText(), u"*.txt | *.md");
    EXPECT_EQ(QuerySerial.load(), serial + 1);
    EXPECT_EQ(SourceProcess.SourceWindow.load(), kEditor);  // the source stays

    // The user's own text wins.
    SetProcessAssociation(u"gedit", u"todo");
    OnMiddleButton(app_->Window(), desktop_, MainId());
    EXPECT_EQ(CopyQueryText(), u"todo");
}

TEST_F(MiddleButtonTest, AProgramWithoutAssociationIsNamedInANotice) {
    // xterm has no file types and no association.
    desktop_.programs[4242] = u"/usr/bin/xterm";
    OnMiddleButton(app_->Window(), desktop_, kEditor);
    // The box and the query are both set to kept, to show that a failed search press leaves them
    // and the serial untouched.
    app_->Window().SearchBox()->setText(QStringLiteral("kept"));
    SetQueryText(u"kept");
    const int32_t serial = QuerySerial.load();
    OnMiddleButton(app_->Window(), desktop_, MainId());
    EXPECT_TRUE(PopupTexts().contains(QStringLiteral("粘贴失败")));
    EXPECT_TRUE(PopupTexts().contains(
        QStringLiteral("[ xterm ] 并任何关联!,您可以在菜单:[通常 -> 搜索进程关联] 进行修改!")));
    EXPECT_EQ(CopyQueryText(), u"kept");
    EXPECT_EQ(QuerySerial.load(), serial);
}

}  // namespace
}  // namespace tolvane
