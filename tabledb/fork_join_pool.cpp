#include "tabledb/fork_join_pool.h"

#include <algorithm>
#include <latch>

namespace tolvane {

ForkJoinPool::ForkJoinPool(int threads) {
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back(&ForkJoinPool::WorkerMain, this);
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

void ForkJoinPool::Work() {
    for (int32_t piece; (piece = next_.fetch_add(1)) < count_;) {
        try {
            (*task_)(piece);
        } catch (...) {
            std::lock_guard hold(lock_);
            if (!failure_) failure_ = std::current_exception();
        }
    }
}

void ForkJoinPool::WorkerMain() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock hold(lock_);
            wake_.wait(hold, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            ++busy_;
        }
        Work();
        {
            std::lock_guard hold(lock_);
            --busy_;
        }
        idle_.notify_all();
    }
}

void ForkJoinPool::Run(int32_t count, const std::function<void(int32_t)>& task) {
    if (count <= 0) return;
    std::lock_guard job(runLock_);
    {
        // A worker that joined the last job late may still be looking at it.
        std::unique_lock hold(lock_);
        idle_.wait(hold, [&] { return busy_ == 0; });
        task_ = &task;
        count_ = count;
        next_.store(0);
        failure_ = nullptr;
        ++generation_;
    }
    if (count > 1) wake_.notify_all();
    Work();
    std::exception_ptr failure;
    {
        // Workers that joined late find no piece left; the job ends when none is inside.
        std::unique_lock hold(lock_);
        idle_.wait(hold, [&] { return busy_ == 0; });
        task_ = nullptr;
        count_ = 0;
        failure = failure_;
    }
    if (failure) std::rethrow_exception(failure);
}

void ForkJoinPool::RunOnEach(const std::function<void()>& task) {
    // Every thread that takes a piece waits inside it until all pieces are taken, so no thread
    // takes two: the Width() pieces go to Width() different threads. Every worker joins each job,
    // so the wait ends.
    const int32_t width = Width();
    std::latch taken(width);
    Run(width, [&](int32_t) {
        taken.arrive_and_wait();
        task();
    });
}

ForkJoinPool& SharedWorkers() {
    static ForkJoinPool pool(static_cast<int>(
        std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 16) - 1));
    return pool;
}

}  // namespace tolvane
