// ExitDeadline: a bound on how long the program's end may take. Once armed, a thread of its own
// watches the clock; when the end has not come by the deadline (a worker stuck in a system call,
// or waiting for a lock such a worker holds, keeps the exit waiting for it), it calls its action,
// which ends the process without saving: the database on disk then keeps its last save, whole.
// Arming again moves the deadline, so that each stage of the end (the workers' stop, the save,
// the plug-ins' unloading) has a time of its own.
//
// Thread-safe. Not copyable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tolvane {

class ExitDeadline {
  public:
    using Action = std::function<void(const std::string& stage)>;

    // `expire` is called at most once, on the deadline's thread, with the stage then under way.
    explicit ExitDeadline(Action expire);
    // Disarms and waits for the thread (and for an expiry in progress).
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

    // Sets the deadline `limit` from now, naming the stage of the end that it bounds.
    void Arm(std::chrono::milliseconds limit, std::string stage);
    // The same for a stage that tells its progress (a count that only grows, such as the bytes a
    // save has written): the deadline is a limit on no progress. Each time it comes while the
    // count has moved since the last look, it moves `limit` on; the stage is cut short only
    // once `limit` has passed without any progress.
    void ArmWhileProgressing(std::chrono::milliseconds limit, std::string stage,
                             std::function<uint64_t()> progress);
    // Arm, unless a deadline is set already (an end under way keeps the time of its stage); for
    // an end request that may come at any moment, on any thread.
    void ArmUnlessArmed(std::chrono::milliseconds limit, std::string stage);
    void Disarm();

  private:
    void ArmLocked(std::chrono::milliseconds limit, std::string stage,
                   std::function<uint64_t()> progress = {});  // lock_ held
    void Watch();

    Action expire_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool armed_ = false;    // guarded by lock_
    bool expired_ = false;  // the action was called
    bool ending_ = false;   // the object goes: the thread ends
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::milliseconds limit_{0};
    std::string stage_;
    std::function<uint64_t()> progress_;  // empty: a fixed deadline
    uint64_t progressSeen_ = 0;
    std::thread thread_;  // started at the first Arm
};

}  // namespace tolvane
