/*
 * Bounds the program's end. The arming methods set a deadline under lock_ and start the one
 * watcher thread on first use; Disarm clears it. Watch sleeps on changed_ until the deadline, then
 * calls the expire action once with the stage name. For a stage that reports progress, each time
 * the deadline passes the count is sampled, and if it moved the deadline goes a full limit
 * further. The destructor sets ending_ and joins, so it waits for an action that is running.
 */
#include "app/ui/exit_deadline.h"

#include <utility>

namespace tolvane {

ExitDeadline::ExitDeadline(Action expire) : expire_(std::move(expire)) {}

ExitDeadline::~ExitDeadline() {
    {
        std::lock_guard hold(lock_);
        // Set under the lock before notifying, so Watch cannot miss the wake-up between testing
        // its loop condition and waiting.
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ExitDeadline::Arm(std::chrono::milliseconds limit, std::string stage) {
    std::lock_guard hold(lock_);
    ArmLocked(limit, std::move(stage));
}

void ExitDeadline::ArmWhileProgressing(std::chrono::milliseconds limit, std::string stage,
                                       std::function<uint64_t()> progress) {
    std::lock_guard hold(lock_);
    ArmLocked(limit, std::move(stage), std::move(progress));
}

void ExitDeadline::ArmUnlessArmed(std::chrono::milliseconds limit, std::string stage) {
    std::lock_guard hold(lock_);
    if (!armed_) ArmLocked(limit, std::move(stage));
}

void ExitDeadline::ArmLocked(std::chrono::milliseconds limit, std::string stage,
                             std::function<uint64_t()> progress) {
    deadline_ = std::chrono::steady_clock::now() + limit;
    limit_ = limit;
    stage_ = std::move(stage);
    progress_ = std::move(progress);
    // The count at arming is the baseline. Example: 10 at Arm and 10 when the limit passes means
    // the stage expires; 12 means a new deadline one limit from then, with 12 as the baseline.
    if (progress_) progressSeen_ = progress_();
    armed_ = true;
    // The thread is made only for an end: a program that runs makes none.
    if (!thread_.joinable()) thread_ = std::thread([this] { Watch(); });
    changed_.notify_all();
}

void ExitDeadline::Disarm() {
    std::lock_guard hold(lock_);
    armed_ = false;
    changed_.notify_all();
}

void ExitDeadline::Watch() {
    std::unique_lock hold(lock_);
    while (!ending_ && !expired_) {
        if (!armed_) {
            changed_.wait(hold);
            continue;
        }
        const auto deadline = deadline_;
        changed_.wait_until(hold, deadline);
        // Comparing the saved deadline catches a re-arm made during the wait, even one that leaves
        // armed_ true; the loop then waits on the new deadline.
        if (ending_ || !armed_ || deadline_ != deadline) continue;  // disarmed or moved
        if (std::chrono::steady_clock::now() < deadline) continue;  // woken early
        if (progress_) {
            // Read without the lock: the stage's own count never waits for it.
            const std::function<uint64_t()> progress = progress_;
            hold.unlock();
            const uint64_t now = progress();
            hold.lock();
            // Checked again after relocking: an Arm or Disarm made while the count was read wins
            // over this look.
            if (ending_ || !armed_ || deadline_ != deadline) continue;  // disarmed or moved
            if (now != progressSeen_) {
                progressSeen_ = now;
                deadline_ = std::chrono::steady_clock::now() + limit_;
                continue;
            }
        }
        // expired_ ends the loop after the action, so the action runs at most once. The stage name
        // is copied so that a later Arm cannot change it during the call.
        expired_ = true;
        const std::string stage = stage_;
        hold.unlock();
        // Called without lock_, so the action may call Arm or Disarm on this object without
        // deadlocking.
        if (expire_) expire_(stage);
        hold.lock();
    }
}

}  // namespace tolvane
