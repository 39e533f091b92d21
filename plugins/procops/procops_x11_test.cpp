// The window actions on a real window: a private X display with a window manager, the test
// client's window as the recorded source window, and the program's own services.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/x11/x11_desktop_suite.h"
#include "platform/x11/x11_test_session.h"
#include "plugins/procops/procops_app.h"
#include "plugins/procops/procops_services.h"
#include "plugins/procops/sdk_procops_host.h"
#include "plugins/procops/procops_test_host.h"

namespace tolvane::procops {
namespace {

using namespace test_host;
using testing_util::Eventually;

constexpr char kClient[] = TOLVANE_X11_TEST_CLIENT;

// Where the window is and how large, as xdotool tells it.
std::string Geometry(uint64_t window) {
    int out = -1;
    const pid_t pid = testing_util::SpawnProgram(
        {"xdotool", "getwindowgeometry", std::to_string(window)}, &out);
    std::string text;
    char c = 0;
    while (out >= 0 && read(out, &c, 1) == 1) text += c;
    if (out >= 0) close(out);
    pid_t child = pid;
    testing_util::EndProcess(child);
    return text;
}

class ProcOpsOnX11Test : public testing_util::X11DesktopSuite {
  protected:
    void SetUp() override {
        X11DesktopSuite::SetUp();
        if (IsSkipped()) return;
        previous_ = SetProcOpsServices(nullptr);  // the program's own
        BuildPlugInfo(FakeHost::Resolve);
    }
    void TearDown() override {
        if (desktop_ == nullptr) return;
        SetProcOpsServices(previous_);
    }

    FakeHost host_;
    SdkProcOpsHost sdkHost_;
    ProcessOpsPlugin plugin_{sdkHost_};
    std::shared_ptr<ProcOpsServices> previous_;
};

TEST_F(ProcOpsOnX11Test, KeepOnTopTogglesWithoutMovingTheWindow) {
    testing_util::TestClient client(kClient, "demo window");
    const uint64_t window = client.WaitReady();
    ASSERT_NE(window, 0u);
    // Put in front, as a window the user called the search window from is.
    ASSERT_TRUE(Activate(window));
    host_.sourceWindow = static_cast<intptr_t>(window);
    const std::string geometry = Geometry(window);
    ASSERT_NE(geometry.find("Geometry"), std::string::npos) << geometry;
    ASSERT_FALSE(desktop_->IsKeptAbove(window));

    OpenRow(u"置顶");
    EXPECT_TRUE(Eventually([&] { return desktop_->IsKeptAbove(window); }));
    OpenRow(u"置顶");
    EXPECT_TRUE(Eventually([&] { return !desktop_->IsKeptAbove(window); }));
    EXPECT_EQ(Geometry(window), geometry);
    EXPECT_TRUE(host_.notifications.empty());
}

TEST_F(ProcOpsOnX11Test, RetitleOffersTheTitleAndSetsExactlyTheNewOne) {
    testing_util::TestClient client(kClient, "原来的标题 old");
    const uint64_t window = client.WaitReady();
    ASSERT_NE(window, 0u);
    host_.sourceWindow = static_cast<intptr_t>(window);

    host_.inputEntry = u"新的标题 abc";
    OpenRow(u"修改标题");
    EXPECT_EQ(host_.prompts,
              std::vector<std::u16string>{u"修改窗口标题|请输入要修改的标题内容!|原来的标题 old"});
    EXPECT_EQ(desktop_->WindowTitle(window), u"新的标题 abc");

    host_.inputEntry = u"never set";
    host_.inputAnswer = 0;  // cancelled
    OpenRow(u"修改标题");
    EXPECT_EQ(host_.prompts.back(), u"修改窗口标题|请输入要修改的标题内容!|新的标题 abc");
    EXPECT_EQ(desktop_->WindowTitle(window), u"新的标题 abc");

    host_.inputAnswer = 1;
    host_.inputEntry = u"";
    OpenRow(u"修改标题");
    EXPECT_EQ(desktop_->WindowTitle(window), u"");
}

}  // namespace
}  // namespace tolvane::procops
