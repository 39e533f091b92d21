// A queue of table tasks run in order on one worker thread of the pool's own, with a short
// status text. The owner binds TableTask, adds tasks (before or after starting), starts the pool,
// asks for the status as often as it likes and stops the pool; a stop drops the waiting tasks,
// lets the running one finish and returns once the worker thread has ended.
//
// Thread-safe: every method may be called from any thread except the worker itself; the
// TableTask handler runs on the worker thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "util/event_slot.h"
#include "util/key_value_document.h"

namespace tolvane::contentscan {

class WorkerPool {
  public:
    // Starts a thread running the body; throws std::system_error when it cannot (as
    // std::thread does). Tests hand in one that fails.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

    explicit WorkerPool(ThreadStarter starter = {});
    // Stops the pool (without pumping messages) and unbinds the handler. Not copyable.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // (task, attempt from 0, repeat limit 5, worker index 0) -> 1 runs the task again, at most
    // up to attempt 5; any other result ends it.
    EventSlot<KeyValueTable&, int32_t, int32_t, int32_t> TableTask;

    // Queues a copy of the table at the back (1). Tasks added while no worker runs wait for the
    // next start.
    int32_t AddPoolTask(const KeyValueTable& table);

    // Starts the worker (1). 0 when it already runs, a stop is under way, or its thread could not
    // be created (the pool then stays idle and its tasks keep waiting).
    int32_t StartPool();

    // Drops the waiting tasks, lets the running task (with its repeats) finish and returns 1
    // once the worker thread has ended; every counter is 0 then. 0 at once when no worker runs
    // or another stop is under way. With `pumpMessages`, the message pump is called while
    // waiting, so a task that waits for the calling thread's loop can finish.
    int32_t StopPool(bool pumpMessages);

    // Drops the waiting tasks while no worker runs (1); 0 when a worker runs.
    int32_t DropWaitingTasks();

    // Dispatches the waiting messages of the calling thread; called by StopPool(true).
    void SetMessagePump(std::function<void()> pump);

    // The template with {运行状态} {线程数} {剩余任务} {执行数量} {并发数} {进度条} filled:
    // the state ("未启动", "运行中" or "正在停止"), the workers still in their loop, the tasks
    // added and not finished, the tasks finished since the start, the tasks finished since the
    // previous status, and a 20-cell bar of finished against added.
    std::u16string FormatPoolStatus(std::u16string_view templateText);

    // 1 from a successful start to the end of the stop (the pool is busy), else 0.
    int32_t WorkerCount() const;
    // Tasks added and not yet finished.
    int32_t pendingCount() const { return pendingCount_.load(); }
    // Not 0 once a stop has begun (and until it ends).
    int32_t stopCounter() const { return stopCounter_.load(); }

    // Returns once no task is pending (at once when none is).
    void WaitWhilePending();

  private:
    void WorkerThreadProc();

    static constexpr int32_t kRepeatLimit = 5;

    ThreadStarter starter_;
    std::function<void()> pump_;  // set before use; read by the stopping thread
    mutable std::mutex queueLock_;  // guards queue_, hasWorker_, worker_ assignment, pump_
    std::condition_variable changed_;
    std::deque<ByteBuffer> queue_;  // task tables in KeyValueBinary form
    bool hasWorker_ = false;
    std::thread worker_;
    std::atomic<int32_t> pendingCount_{0};
    std::atomic<int32_t> stopCounter_{0};
    std::atomic<int32_t> executedCount_{0};
    std::atomic<int32_t> finishedSinceStatus_{0};
    std::atomic<int32_t> addedCount_{0};
    std::atomic<int32_t> stopping_{0};
    std::atomic<int32_t> workerIndexCounter_{0};
};

}  // namespace tolvane::contentscan
