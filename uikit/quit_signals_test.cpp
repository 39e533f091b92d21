#include "uikit/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
}  // namespace tolvane
