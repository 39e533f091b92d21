// ForkJoinPool: a few threads that run the pieces of one job together with the thread that asks.
//
// Run(count, task) calls task(0) ... task(count - 1), each once, on the pool's threads and on the
// calling thread, and returns when every call has returned; pieces are handed out in ascending
// order to whichever thread is free. The table loader and the file scans split their work this
// way. A task must not call Run itself. An exception thrown by a task is thrown again by Run once
// every piece has ended.
//
// The caller starts on the pieces at once and waits only for pieces other threads took: never
// for a worker still on its way (woken for this job or an earlier one but not yet running, which
// on a busy machine can take a scheduler slice), so a job no worker reaches in time is finished
// by the caller alone. Only as many workers are woken as there are pieces beyond the caller's
// first. The workers, and every thread that calls Run, ask for short scheduler turns
// (platform/short_turns.h), so that a busy machine runs them soon after they wake.
//
// Thread-safe: calls of Run from several threads take turns. Not copyable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane {

class ForkJoinPool {
  public:
    // A pool of `threads` threads besides the callers of Run (0: Run works alone).
    explicit ForkJoinPool(int threads);
    // Stops and joins the threads.
    ~ForkJoinPool();
    ForkJoinPool(const ForkJoinPool&) = delete;
    ForkJoinPool& operator=(const ForkJoinPool&) = delete;

    void Run(int32_t count, const std::function<void(int32_t)>& task);
    // Calls task() once on each thread that takes part in a Run (the pool's and the caller) and
    // returns when every call has returned: for what each thread keeps of its own, such as the
    // memory its allocator holds for it.
    void RunOnEach(const std::function<void()>& task);
    // Threads that take part in a Run: the pool's and the caller.
    int32_t Width() const { return static_cast<int32_t>(threads_.size()) + 1; }

  private:
    // One Run's pieces. Workers hold it as long as they look at it; the task is called only for
    // a piece taken below `count`, which the caller is still waiting for.
    struct Job {
        const std::function<void(int32_t)>* task = nullptr;
        int32_t count = 0;
        std::atomic<int32_t> next{0};  // the next piece to take
        std::atomic<int32_t> done{0};  // pieces that have returned
        std::mutex failureLock;
        std::exception_ptr failure;  // the first exception a piece threw
    };

    void WorkerMain();
    // Takes pieces of `job` until none is left.
    static void Work(Job& job);

    std::mutex runLock_;  // one job at a time
    std::mutex lock_;     // guards the fields below
    std::condition_variable wake_;
    std::shared_ptr<Job> job_;  // the job workers may join, or null
    uint64_t generation_ = 0;   // counts jobs; a worker joins each one at most once
    int32_t wanted_ = 0;        // workers the current job still asks for
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// The process's pool: one thread per processor besides the caller, at most 15. It lives until the
// process ends (its destructor never runs, whatever ends the process).
ForkJoinPool& SharedWorkers();

}  // namespace tolvane
