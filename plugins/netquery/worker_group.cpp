/*
 * Stops and joins the group's threads. StopAndJoin sets stopping_ and moves the worker list out
 * under lock_. Running counts workers whose done flag is unset. ReapFinished, run by Start under
 * lock_, joins and drops the finished workers.
 */
#include "plugins/netquery/worker_group.h"

#include <algorithm>

namespace tolvane {

void WorkerGroup::StopAndJoin() {
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_.store(true);
        workers.swap(workers_);
    }
    // The joins run after lock_ is released, so a worker that calls Start meanwhile gets a refusal
    // instead of blocking.
    for (const auto& worker : workers) worker->thread.join();
}

int32_t WorkerGroup::Running() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int32_t>(std::count_if(workers_.begin(), workers_.end(),
                                              [](const auto& w) { return !w->done.load(); }));
}

void WorkerGroup::ReapFinished() {
    // Under lock_. A finished worker's thread has nothing left to run but its return.
    auto finished = std::stable_partition(workers_.begin(), workers_.end(),
                                          [](const auto& w) { return !w->done.load(); });
    for (auto it = finished; it != workers_.end(); ++it) (*it)->thread.join();
    workers_.erase(finished, workers_.end());
}

}  // namespace tolvane
