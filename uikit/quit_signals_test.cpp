#include "uikit/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "uikit/kit_test_support.h"

namespace tolvane {
namespace {

TEST(QuitSignalWatchTest, ASignalRunsTheExitOnTheLoop) {
    TestApplication();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        int quits = 0;
        QuitSignalWatch watch([&] { ++quits; });
        ASSERT_EQ(raise(signal), 0);
        EXPECT_EQ(quits, 0);  // not inside the signal handler
        EXPECT_TRUE(WaitUntil([&] { return quits == 1; })) << signal;
    }
}

// The signal is heard while the UI thread is away from its loop (here: waiting for the signal's
// own thread), so that the end's time limit can be armed whatever the UI thread is doing.
TEST(QuitSignalWatchTest, ASignalIsHeardWhileTheUiThreadIsBusy) {
    TestApplication();
    std::mutex lock;
    std::condition_variable heard;
    int signalsHeard = 0;
    int quits = 0;
    QuitSignalWatch watch([&] { ++quits; },
                          [&] {
                              std::lock_guard hold(lock);
                              ++signalsHeard;
                              heard.notify_all();
                          });
    ASSERT_EQ(raise(SIGTERM), 0);
    {
        std::unique_lock hold(lock);
        EXPECT_TRUE(
            heard.wait_for(hold, std::chrono::seconds(30), [&] { return signalsHeard == 1; }));
    }
    EXPECT_EQ(quits, 0);  // the loop has not run yet
    EXPECT_TRUE(WaitUntil([&] { return quits == 1; }));
    EXPECT_EQ(signalsHeard, 1);
}

}  // namespace
}  // namespace tolvane
