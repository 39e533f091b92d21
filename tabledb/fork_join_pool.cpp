#include "tabledb/fork_join_pool.h"

#include <algorithm>
#include <chrono>
#include <latch>
#include <system_error>

#include "platform/short_turns.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {
namespace {

// How long a caller whose pieces are all taken keeps looking for the last ones to end before it
// sleeps: about one piece of a scan. Pieces other threads are finishing end within it, and the
// caller is not left to wait for a processor to be woken on after they did.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(200);

void Pause() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

}  // namespace

ForkJoinPool::ForkJoinPool(int threads) {
    for (int i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back(&ForkJoinPool::WorkerMain, this);
        } catch (const std::system_error&) {
            break;  // the system refuses more threads: the callers share the pieces among fewer
        }
    }
}

ForkJoinPool::~ForkJoinPool() {
    {
        std::lock_guard hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void ForkJoinPool::Work(Job& job) {
    for (int32_t piece; (piece = job.next.fetch_add(1)) < job.count;) {
        try {
            (*job.task)(piece);
        } catch (...) {
            std::lock_guard hold(job.failureLock);
            if (!job.failure) job.failure = std::current_exception();
        }
        // (Release: what the piece wrote is seen by the caller that sees it done.)
        if (job.done.fetch_add(1) + 1 == job.count) job.done.notify_all();
    }
}

void ForkJoinPool::WorkerMain() {
    AskForShortTurns();
    uint64_t seen = 0;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock hold(lock_);
            wake_.wait(hold, [&] { return stop_ || (generation_ != seen && wanted_ > 0); });
            if (stop_) return;
            seen = generation_;
            --wanted_;
            job = job_;
        }
        Work(*job);
    }
}

void ForkJoinPool::Run(int32_t count, const std::function<void(int32_t)>& task) {
    if (count <= 0) return;
    // The caller sleeps between jobs as the workers do, and what it does after one is awaited.
    AskForShortTurns();
    std::lock_guard turn(runLock_);
    const auto job = std::make_shared<Job>();
    job->task = &task;
    job->count = count;
    const int32_t helpers = std::min(static_cast<int32_t>(threads_.size()), count - 1);
    if (helpers > 0) {
        {
            std::lock_guard hold(lock_);
            job_ = job;
            ++generation_;
            wanted_ = helpers;
        }
        if (helpers == static_cast<int32_t>(threads_.size())) {
            wake_.notify_all();
        } else {
            for (int32_t i = 0; i < helpers; ++i)
                wake_.notify_one();
        }
    }
    Work(*job);
    // The pieces other threads took: looked for a little, then slept on.
    const auto spinUntil = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    for (int32_t done; (done = job->done.load()) != count;) {
        if (std::chrono::steady_clock::now() < spinUntil) {
            Pause();
        } else {
            job->done.wait(done);
        }
    }
    if (helpers > 0) {
        // Workers not yet on their way stay asleep; those that are find no piece left.
        std::lock_guard hold(lock_);
        job_.reset();
        wanted_ = 0;
    }
    // Every piece has returned: no thread writes the failure any more.
    if (job->failure) std::rethrow_exception(job->failure);
}

void ForkJoinPool::RunOnEach(const std::function<void()>& task) {
    // Every thread that takes a piece waits inside it until all pieces are taken, so no thread
    // takes two: the Width() pieces go to Width() different threads. Every worker is asked for
    // and joins each job at most once, so the wait ends.
    const int32_t width = Width();
    std::latch taken(width);
    Run(width, [&](int32_t) {
        taken.arrive_and_wait();
        task();
    });
}

ForkJoinPool& SharedWorkers() {
    // Never destroyed: an exit() on any thread (a library, a plug-in, the window system's end)
    // runs the destructors of static objects while a save may still be running a job here, and
    // stopped workers would leave that job waiting for pieces no thread takes. The process's end
    // takes the threads with it.
    static ForkJoinPool* pool = new ForkJoinPool(static_cast<int>(
        std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 16) - 1));
    return *pool;
}

}  // namespace tolvane
