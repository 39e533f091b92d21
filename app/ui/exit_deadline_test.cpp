#include "app/ui/exit_deadline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// Records the stage the deadline expired in.
struct Expiry {
    std::mutex lock;
    std::condition_variable came;
    std::string stage;

    ExitDeadline::Action Action() {
        return [this](const std::string& s) {
            std::lock_guard hold(lock);
            stage = s;
            came.notify_all();
        };
    }
    std::string Wait() {
        std::unique_lock hold(lock);
        came.wait_for(hold, 60s, [this] { return !stage.empty(); });
        return stage;
    }
};

// An end request from another thread arms the deadline when none is set, and never moves the
// deadline of a stage under way (a second SIGTERM during the save must not cut the save's time).
TEST(ExitDeadlineTest, ArmUnlessArmedKeepsAStageUnderWay) {
    {
        Expiry expiry;
        ExitDeadline deadline(expiry.Action());
        std::thread([&] { deadline.ArmUnlessArmed(1ms, "the loop"); }).join();
        EXPECT_EQ(expiry.Wait(), "the loop");
    }
    {
        Expiry expiry;
        ExitDeadline deadline(expiry.Action());
        deadline.Arm(1ms, "the save");
        deadline.ArmUnlessArmed(1h, "the loop");
        EXPECT_EQ(expiry.Wait(), "the save");
    }
}

// A stage that still makes progress is never cut short, however often its limit passes; it is
// at the first look that finds no progress since the last.
TEST(ExitDeadlineTest, AStageThatProgressesIsNotCutShort) {
    Expiry expiry;
    ExitDeadline deadline(expiry.Action());
    constexpr int kSteps = 20;
    std::atomic<int> looks{0};
    deadline.ArmWhileProgressing(1ms, "the save", [&] {
        const int n = looks.load();
        if (n < kSteps) looks.store(n + 1);
        return static_cast<uint64_t>(std::min(n + 1, kSteps));
    });
    EXPECT_EQ(expiry.Wait(), "the save");
    EXPECT_EQ(looks.load(), kSteps);
    // A fixed deadline set after it takes no progress into account.
    Expiry fixed;
    ExitDeadline other(fixed.Action());
    std::atomic<uint64_t> written{0};
    other.ArmWhileProgressing(1h, "the save", [&] { return written.fetch_add(1); });
    other.Arm(1ms, "the plug-ins");
    EXPECT_EQ(fixed.Wait(), "the plug-ins");
}

}  // namespace
}  // namespace tolvane
