#include "app/pluginhost/source_services.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/core/settings.h"
#include "app/pluginhost/host_test_util.h"

namespace tolvane {
namespace {

using testing_util::FakeDesktop;
using testing_util::FakeHostWindow;

constexpr intptr_t kSource = 0x4200007;

class SourceServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_util::ResetHostState();
        SetDesktopWindows(desktop);
        SetHostWindow(window);
    }
    void TearDown() override {
        SetDesktopWindows(nullptr);
        SetHostWindow(nullptr);
        testing_util::ResetHostState();
    }
    void Capture() { CaptureSourceProcess(kSource, 4321, u"/usr/bin/gedit", u"gedit"); }

    testing_util::TestUiThread ui;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<FakeHostWindow> window = std::make_shared<FakeHostWindow>();
};

TEST_F(SourceServicesTest, TheCapturedProgramIsReadBack) {
    EXPECT_EQ(GetSourceWindow(), 0);
    EXPECT_EQ(GetSourceProcessId(), 0);
    EXPECT_EQ(GetSourceProcessName(nullptr, 0), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    CaptureSourceProcess(kSource, child, u"/usr/bin/gedit", u"gedit");
    EXPECT_EQ(GetSourceWindow(), kSource);
    EXPECT_EQ(GetSourceProcessId(), child);
    char16_t name[6];
    ASSERT_EQ(GetSourceProcessName(nullptr, 0), 5);
    EXPECT_EQ(GetSourceProcessName(name, 5), 5);
    EXPECT_EQ(std::u16string(name), u"gedit");
    EXPECT_EQ(GetSourceProcessPath(nullptr, 0), 14);

    // Once that process has ended, its id names nothing the window belonged to, whoever gets it
    // next; the recorded names stay.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(GetSourceProcessId(), 0);
    EXPECT_EQ(GetSourceProcessName(nullptr, 0), 5);
    // An id whose process could not be looked at when it was captured names nothing either.
    CaptureSourceProcess(kSource, int64_t{1} << 40, u"/usr/bin/gedit", u"gedit");
    EXPECT_EQ(GetSourceProcessId(), 0);
}

TEST_F(SourceServicesTest, ActivatingTheSourceWaitsAtMostFiveSeconds) {
    // Without a captured window nothing is asked of the desktop.
    EXPECT_EQ(ActivateSourceWindow(), 0);
    EXPECT_TRUE(desktop->requests.empty());

    Capture();
    desktop->requestsUntilFront = 3;
    EXPECT_EQ(ActivateSourceWindow(), 1);
    EXPECT_EQ(desktop->requests.size(), 3u);

    desktop->requests.clear();
    EXPECT_EQ(ActivateSourceWindow(), 1);  // already in front: at once
    EXPECT_TRUE(desktop->requests.empty());

    desktop->foreground = 1;
    desktop->requestsUntilFront = -1;
    const uint64_t start = desktop->now;
    EXPECT_EQ(ActivateSourceWindow(), 0);
    EXPECT_GT(desktop->now - start, kActivateWait);
    EXPECT_LT(desktop->now - start, kActivateWait + 100);
}

TEST_F(SourceServicesTest, CopyingTheSelectionKeepsTheTextForTheTwoCallCopy) {
    EXPECT_EQ(CopySourceSelection(), -1);  // no source window: no keys
    EXPECT_EQ(desktop->copyKeys, 0);

    Capture();
    desktop->clipboardText = u"int x;";
    EXPECT_EQ(CopySourceSelection(), 0);
    EXPECT_EQ(desktop->copyTimeout, kDefaultCopyWait);
    char16_t text[7];
    ASSERT_EQ(CopySelectionText(nullptr, 0), 6);
    EXPECT_EQ(CopySelectionText(text, 5), -1);
    EXPECT_EQ(CopySelectionText(text, 6), 6);
    EXPECT_EQ(std::u16string(text), u"int x;");

    // A copy that times out leaves no stale text behind; the wait comes from the settings.
    SettingsDocument.SetInt(kCopyWaitSetting, 700);
    desktop->clipboardChanges = false;
    EXPECT_EQ(CopySourceSelection(), -1);
    EXPECT_EQ(desktop->copyTimeout, 700);
    EXPECT_EQ(CopySelectionText(nullptr, 0), 0);
    SettingsDocument.SetInt(kCopyWaitSetting, 0);

    // A source that never comes to the front gets no keys.
    desktop->foreground = 1;
    desktop->requestsUntilFront = -1;
    const int keys = desktop->copyKeys;
    EXPECT_EQ(CopySourceSelection(), -1);
    EXPECT_EQ(desktop->copyKeys, keys);
}

// A copy that arrives only once the window has handled its events (up to 30 s).
class CopyAfterEvents : public FakeDesktop {
  public:
    explicit CopyAfterEvents(std::shared_ptr<FakeHostWindow> window) : window_(std::move(window)) {}
    bool CopyFocusedSelection(intptr_t, int32_t, std::u16string& text) override {
        for (int k = 0; k < 3000 && window_->pendingEventRounds.load() == 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = window_->pendingEventRounds.load() > 0 ? u"answered meanwhile" : u"";
        return !text.empty();
    }

  private:
    std::shared_ptr<FakeHostWindow> window_;
};

TEST_F(SourceServicesTest, TheWindowKeepsAnsweringWhileACopyIsAwaitedOnItsThread) {
    Capture();
    SetDesktopWindows(std::make_shared<CopyAfterEvents>(window));
    auto* front = static_cast<FakeDesktop*>(CurrentDesktopWindows().get());
    front->foreground = kSource;
    EXPECT_EQ(CopySourceSelection(), 0);
    char16_t text[32] = {};
    ASSERT_EQ(CopySelectionText(nullptr, 0), 18);
    ASSERT_EQ(CopySelectionText(text, 18), 18);
    EXPECT_EQ(std::u16string(text), u"answered meanwhile");
}

TEST_F(SourceServicesTest, PastingSendsKeysOnlyToTheSourceInFront) {
    struct Case {
        bool captured;
        bool visible;
        int32_t close;
        int requestsUntilFront;
        int32_t result;
        int pasteKeys;
        std::vector<std::string> windowSteps;
    };
    const Case cases[] = {
        {true, true, 1, 1, 1, 1, {"close"}},
        {true, true, 0, 1, 1, 1, {"activate"}},
        {true, false, 0, 1, 1, 1, {}},
        {true, true, 0, -1, 0, 0, {"activate"}},  // never in front: no keys, window back
        {false, true, 1, 1, 0, 0, {}},            // no source: nothing at all
    };
    for (const Case& c : cases) {
        testing_util::ResetHostState();
        if (c.captured) Capture();
        *desktop = FakeDesktop();
        desktop->requestsUntilFront = c.requestsUntilFront;
        window->windowSteps.clear();
        window->visible = c.visible;
        const uint64_t start = desktop->now;
        EXPECT_EQ(PasteIntoSource(c.close), c.result);
        EXPECT_EQ(desktop->pasteKeys, c.pasteKeys);
        EXPECT_EQ(window->windowSteps, c.windowSteps);
        if (c.captured && c.requestsUntilFront < 0) {
            EXPECT_GT(desktop->now - start, kPasteActivateWait);
            EXPECT_GT(window->pendingEventRounds.load(), 0);  // the UI kept running meanwhile
        }
    }
}

}  // namespace
}  // namespace tolvane
