// WorkerGroup: the threads a plug-in starts, counted and joined, so that the plug-in can stop
// them all before its library goes away. Each worker gets the group's stop flag, which it checks
// to end early (and hands to whatever it waits on).
//
// Thread-safe: Start, Running and StopAndJoin may be called from any thread. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane {

class WorkerGroup {
  public:
    WorkerGroup() = default;
    ~WorkerGroup() { StopAndJoin(); }
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Runs work(stopFlag) on a new thread. False when the thread could not be created or the
    // group is stopping (the work is then destroyed without running). Threads that have ended
    // are joined here, so finished workers never pile up.
    template <class Work>
    bool Start(Work work) {
        std::lock_guard<std::mutex> hold(lock_);
        ReapFinished();
        if (stopping_.load()) return false;
        auto worker = std::make_unique<Worker>();
        Worker* self = worker.get();
        try {
            worker->thread = std::thread([this, self, work = std::move(work)]() mutable {
                {
                    Work running = std::move(work);
                    running(static_cast<const std::atomic<bool>&>(stopping_));
                }
                self->done.store(true);
            });
        } catch (const std::system_error&) {
            return false;
        }
        workers_.push_back(std::move(worker));
        return true;
    }

    // Sets the stop flag, refuses later starts and waits until every worker has ended.
    void StopAndJoin();

    // Workers started and not yet ended.
    int32_t Running() const;

  private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void ReapFinished();

    mutable std::mutex lock_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<bool> stopping_{false};
};

}  // namespace tolvane
