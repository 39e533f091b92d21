#include "platform/x11/display_loss.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/x11/selection_transfer.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_test_session.h"

namespace tolvane::x11 {
namespace {

// A helper's own connection that breaks (the server went) ends only that helper: its wait ends
// at once instead of spinning or ending the process, the connection says it is broken, one line
// names the helper, and closing it later does not wait. The program's handler of a lost display
// is never called for it.
TEST(DisplayLossTest, AHelpersConnectionThatBreaksEndsOnlyThatHelper) {
    testing_util::X11TestSession session;
    std::string why;
    if (!session.Start(why)) GTEST_SKIP() << why;
    SetDisplayLostHandler([] { std::abort(); });
    std::unique_ptr<X11Connection> x = X11Connection::Open("the test's helper");
    ASSERT_TRUE(x);
    auto window = std::make_unique<RequestorWindow>(*x);
    x->TakeError();

    std::mutex lock;
    std::condition_variable changed;
    std::optional<WaitEnd> end;
    ::testing::internal::CaptureStderr();
    std::thread helper([&] {
        WaitBounds bounds;
        bounds.deadline = SteadyClock::now() + std::chrono::minutes(2);
        XEvent event{};
        const WaitEnd e = WaitForEvent(*x, bounds, event, [](const XEvent&) { return false; });
        std::lock_guard hold(lock);
        end = e;
        changed.notify_all();
    });
    session.EndServer();
    {
        std::unique_lock hold(lock);
        EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return end.has_value(); }));
    }
    helper.join();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(end, WaitEnd::GaveUp);
    EXPECT_TRUE(x->Broken());
    EXPECT_NE(said.find("the connection of the test's helper"), std::string::npos) << said;
    window.reset();
    x.reset();
    SetDisplayLostHandler(nullptr);
}

}  // namespace
}  // namespace tolvane::x11
