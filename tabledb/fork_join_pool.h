// ForkJoinPool: a few threads that run the pieces of one job together with the thread that asks.
//
// Run(count, task) calls task(0) ... task(count - 1), each once, on the pool's threads and on the
// calling thread, and returns when every call has returned; pieces are handed out in ascending
// order to whichever thread is free. The table loader and the file scans split their work this
// way. A task must not call Run itself. An exception thrown by a task is thrown again by Run once
// every piece has ended.
//
// Thread-safe: calls of Run from several threads take turns. Not copyable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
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
    void WorkerMain();
    // Takes pieces of the current job until none is left.
    void Work();

    std::mutex runLock_;  // one job at a time
    std::mutex lock_;     // guards the job fields below
    std::condition_variable wake_;
    std::condition_variable idle_;
    uint64_t generation_ = 0;  // counts jobs; a worker joins each new one once
    const std::function<void(int32_t)>* task_ = nullptr;
    int32_t count_ = 0;
    std::atomic<int32_t> next_{0};
    int32_t busy_ = 0;  // workers inside the current job
    std::exception_ptr failure_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// The process's pool: one thread per processor besides the caller, at most 15.
ForkJoinPool& SharedWorkers();

}  // namespace tolvane
