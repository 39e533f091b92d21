#include "platform/x11/x11_desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/process_identity.h"
#include "platform/x11/middle_button_watch.h"
#include "platform/x11/process_image.h"
#include "platform/x11/x11_desktop_suite.h"
#include "platform/x11/x11_test_session.h"

namespace tolvane {
namespace {

using testing_util::ClickInWindow;
using testing_util::Eventually;
using testing_util::TestClient;

constexpr char kClient[] = TOLVANE_X11_TEST_CLIENT;

// One display with a window manager for every test of this file.
class X11DesktopTest : public testing_util::X11DesktopSuite {};

// Presses reported by a watch, waited for by the test.
struct PressLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<X11WindowId> windows;

    MiddleButtonWatch::OnPress Callback() {
        return [this](X11WindowId window) {
            std::lock_guard<std::mutex> hold(lock);
            windows.push_back(window);
            changed.notify_all();
        };
    }
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10),
                                [&] { return windows.size() >= count; });
    }
};

TEST_F(X11DesktopTest, AMiddleClickIsReportedWithTheClientAndNeverReachesIt) {
    PressLog log;
    std::unique_ptr<MiddleButtonWatch> watch = MiddleButtonWatch::Start(log.Callback());
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->mode(), MiddleButtonWatch::Mode::Swallowing);

    TestClient client(kClient, "client one");
    const X11WindowId window = client.WaitReady();
    ASSERT_NE(window, 0u);
    // The click lands on the client's child window; the client window itself is reported.
    ASSERT_TRUE(ClickInWindow(window, 2));
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.windows[0], window);
    EXPECT_EQ(desktop_->WindowProcessId(window), client.pid());
    EXPECT_EQ(ProcessImagePath(client.pid()), kClient);

    // A left click afterwards arrives; the middle one before it never did.
    ASSERT_TRUE(ClickInWindow(window, 1));
    ASSERT_FALSE(client.WaitForLine("press 1").empty());
    for (const std::string& line : client.Lines()) {
        EXPECT_NE(line, "press 2");
        EXPECT_NE(line, "release 2");
    }

    // While this watch holds the button, a second one can only observe, and still hears it.
    PressLog second;
    std::unique_ptr<MiddleButtonWatch> observer = MiddleButtonWatch::Start(second.Callback());
    ASSERT_NE(observer, nullptr);
    EXPECT_EQ(observer->mode(), MiddleButtonWatch::Mode::Observing);
    ASSERT_TRUE(ClickInWindow(window, 2, 60, 60));
    ASSERT_TRUE(second.WaitFor(1));
    EXPECT_EQ(second.windows[0], window);
    ASSERT_TRUE(log.WaitFor(2));
}

TEST_F(X11DesktopTest, WindowsAreActivatedKeptOnTopAndRetitled) {
    TestClient first(kClient, "first");
    TestClient second(kClient, "second");
    const X11WindowId a = first.WaitReady();
    const X11WindowId b = second.WaitReady();
    ASSERT_TRUE(a != 0 && b != 0);

    ASSERT_TRUE(Activate(a));
    ASSERT_TRUE(Activate(b));
    EXPECT_EQ(desktop_->ClientWindowOf(b), b);

    EXPECT_FALSE(desktop_->IsKeptAbove(a));
    EXPECT_TRUE(desktop_->SetKeepAbove(a, true));
    EXPECT_TRUE(Eventually([&] { return desktop_->IsKeptAbove(a); }));
    EXPECT_TRUE(desktop_->SetKeepAbove(a, false));
    EXPECT_TRUE(Eventually([&] { return !desktop_->IsKeptAbove(a); }));

    EXPECT_EQ(desktop_->WindowTitle(a), u"first");
    EXPECT_TRUE(desktop_->SetWindowTitle(a, u"置顶 - first"));
    EXPECT_EQ(desktop_->WindowTitle(a), u"置顶 - first");

    // A window without _NET_WM_PID: the server knows its client's process.
    TestClient quiet(kClient, "no pid", "-", {"no-pid"});
    const X11WindowId c = quiet.WaitReady();
    ASSERT_NE(c, 0u);
    EXPECT_EQ(desktop_->WindowProcessId(c), quiet.pid());

    // A window that is gone: nothing to act on.
    EXPECT_FALSE(desktop_->SetKeepAbove(0x7fffff0, true));
    EXPECT_FALSE(desktop_->SetWindowTitle(0x7fffff0, u"x"));
    EXPECT_EQ(desktop_->WindowProcessId(0x7fffff0), 0);
}

TEST_F(X11DesktopTest, KeysReachTheActiveWindowOnly) {
    TestClient first(kClient, "target");
    TestClient second(kClient, "bystander");
    const X11WindowId a = first.WaitReady();
    const X11WindowId b = second.WaitReady();
    ASSERT_TRUE(a != 0 && b != 0);
    ASSERT_TRUE(Activate(a));
    ASSERT_FALSE(first.WaitForLine("focus in").empty());
    ASSERT_TRUE(desktop_->SendControlKey('v'));
    EXPECT_FALSE(first.WaitForLine("key ctrl+v").empty());
    ASSERT_TRUE(Activate(b));
    ASSERT_TRUE(desktop_->SendControlKey('x'));
    EXPECT_FALSE(second.WaitForLine("key ctrl+x").empty());
    for (const std::string& line : second.Lines()) EXPECT_NE(line, "key ctrl+v");
    EXPECT_FALSE(desktop_->SendControlKey('7'));

    // A terminal's own paste keys, told by its WM_CLASS.
    TestClient terminal(kClient, "terminal", "-", {"class=XTerm"});
    const X11WindowId t = terminal.WaitReady();
    ASSERT_NE(t, 0u);
    EXPECT_EQ(desktop_->PasteChordOf(t), PasteChord::ShiftInsert);
    EXPECT_EQ(desktop_->PasteChordOf(a), PasteChord::ControlV);
    ASSERT_TRUE(Activate(t));
    ASSERT_FALSE(terminal.WaitForLine("focus in").empty());
    ASSERT_TRUE(desktop_->SendPasteChord(PasteChord::ShiftInsert));
    EXPECT_FALSE(terminal.WaitForLine("key shift+insert").empty());
    ASSERT_TRUE(desktop_->SendPasteChord(PasteChord::ControlShiftV));
    EXPECT_FALSE(terminal.WaitForLine("key ctrl+shift+v").empty());
    for (const std::string& line : terminal.Lines()) EXPECT_NE(line, "key ctrl+v");
}

TEST_F(X11DesktopTest, AWindowBelongsToTheProcessTheServerKnowsUnlessItSaysOtherwise) {
    const std::string here = ThisMachineName();
    ASSERT_FALSE(here.empty());
    TestClient plain(kClient, "plain");
    TestClient local(kClient, "local", "-", {"machine=" + here});
    // A program shown from another machine (ssh -X): the server knows only the local forwarder.
    TestClient forwarded(kClient, "forwarded", "-", {"machine=elsewhere.invalid", "pid=1"});
    // A window that names another local process as its own.
    TestClient claiming(kClient, "claiming", "-",
                        {"machine=" + here, "pid=" + std::to_string(getpid())});
    const X11WindowId windows[] = {plain.WaitReady(), local.WaitReady(), forwarded.WaitReady(),
                                   claiming.WaitReady()};
    for (const X11WindowId window : windows) ASSERT_NE(window, 0u);
    EXPECT_EQ(desktop_->WindowProcessId(windows[0]), plain.pid());
    EXPECT_EQ(desktop_->WindowProcessId(windows[1]), local.pid());
    EXPECT_EQ(desktop_->WindowProcessId(windows[2]), 0);
    EXPECT_EQ(desktop_->WindowProcessId(windows[3]), 0);
}

TEST_F(X11DesktopTest, CopyingTakesTheActiveWindowsSelection) {
    TestClient owner(kClient, "editor", "选中的文字 int x = 1;");
    const X11WindowId window = owner.WaitReady();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(Activate(window));
    ASSERT_FALSE(owner.WaitForLine("focus in").empty());
    std::u16string text;
    ASSERT_TRUE(desktop_->CopySelection(CopyChord::ControlC, 3000, text));
    EXPECT_EQ(text, u"选中的文字 int x = 1;");

    // A window that copies nothing: the wait ends at the time given.
    TestClient silent(kClient, "silent");
    const X11WindowId quiet = silent.WaitReady();
    ASSERT_TRUE(Activate(quiet));
    ASSERT_FALSE(silent.WaitForLine("focus in").empty());
    const auto start = std::chrono::steady_clock::now();
    text.clear();
    EXPECT_FALSE(desktop_->CopySelection(CopyChord::ControlC, 300, text));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace tolvane
