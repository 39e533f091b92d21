#include "app/ui/exit_deadline.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tolvane
