#include "plugins/contentscan/worker_pool.h"

#include <chrono>
#include <system_error>

#include "plugins/contentscan/text_tools.h"

namespace tolvane::contentscan {
namespace {

constexpr int32_t kStatusBarWidth = 20;
// How often a pumping stop looks at the calling thread's messages.
constexpr auto kPumpInterval = std::chrono::milliseconds(5);

}  // namespace

WorkerPool::WorkerPool(ThreadStarter starter) : starter_(std::move(starter)) {
    if (!starter_) {
        starter_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
    }
}

WorkerPool::~WorkerPool() {
    StopPool(false);
    TableTask.Unbind();
}

int32_t WorkerPool::AddPoolTask(const KeyValueTable& table) {
    ByteBuffer image = table.ToBinary();
    {
        std::lock_guard lock(queueLock_);
        queue_.push_back(std::move(image));
        ++pendingCount_;
        ++addedCount_;
    }
    changed_.notify_all();
    return 1;
}

int32_t WorkerPool::StartPool() {
    if (stopCounter_.load() != 0) return 0;
    std::lock_guard lock(queueLock_);
    if (hasWorker_ || stopping_.load() != 0) return 0;
    executedCount_ = 0;
    workerIndexCounter_ = 0;
    try {
        worker_ = starter_([this] { WorkerThreadProc(); });
    } catch (const std::system_error&) {
        return 0;
    }
    if (!worker_.joinable()) return 0;
    hasWorker_ = true;
    return 1;
}

void WorkerPool::WorkerThreadProc() {
    const int32_t index = workerIndexCounter_.fetch_add(1);
    std::unique_lock lock(queueLock_);
    while (stopCounter_.load() == 0) {
        if (queue_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const ByteBuffer image = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();

        // A damaged image gives an empty table.
        KeyValueTable task;
        task.FromBinary(image);
        int32_t attempt = 0;
        while (TableTask.Raise(task, attempt, kRepeatLimit, index) == 1 && attempt < kRepeatLimit) {
            ++attempt;
        }
        // Counted as executed before it stops being pending, so whoever sees no task pending
        // also sees it executed.
        ++executedCount_;
        ++finishedSinceStatus_;
        const bool last = --pendingCount_ <= 0;

        lock.lock();
        // Only the end of the work is waited for (WaitWhilePending): waking the waiter after
        // every task cost two thread switches a file, most of the time of a small file.
        if (last) changed_.notify_all();
    }
    ++stopCounter_;
    changed_.notify_all();
}

int32_t WorkerPool::StopPool(bool pumpMessages) {
    std::deque<ByteBuffer> dropped;
    std::function<void()> pump;
    {
        // Testing and setting `stopping_` under the lock lets exactly one of two overlapping
        // stops go on; the other is refused at once instead of waiting.
        std::lock_guard lock(queueLock_);
        if (stopping_.load() != 0 || !hasWorker_) return 0;
        stopping_ = 1;
        stopCounter_ = 1;
        dropped.swap(queue_);
        if (pumpMessages) pump = pump_;
    }
    changed_.notify_all();
    dropped.clear();

    {
        // The worker adds 1 to the counter when it leaves its loop.
        std::unique_lock lock(queueLock_);
        while (stopCounter_.load() < 2) {
            if (pump) {
                lock.unlock();
                pump();
                lock.lock();
                if (stopCounter_.load() >= 2) break;
                changed_.wait_for(lock, kPumpInterval);
            } else {
                changed_.wait(lock);
            }
        }
    }
    // The thread has left its loop; joining makes sure it is gone before its object goes.
    worker_.join();

    {
        std::lock_guard lock(queueLock_);
        hasWorker_ = false;
        pendingCount_ = 0;
        executedCount_ = 0;
        addedCount_ = 0;
        finishedSinceStatus_ = 0;
        stopCounter_ = 0;
        stopping_ = 0;
    }
    changed_.notify_all();
    return 1;
}

int32_t WorkerPool::DropWaitingTasks() {
    {
        std::lock_guard lock(queueLock_);
        if (hasWorker_) return 0;
        queue_.clear();
        pendingCount_ = 0;
        addedCount_ = 0;
    }
    changed_.notify_all();
    return 1;
}

void WorkerPool::SetMessagePump(std::function<void()> pump) {
    std::lock_guard lock(queueLock_);
    pump_ = std::move(pump);
}

int32_t WorkerPool::WorkerCount() const {
    std::lock_guard lock(queueLock_);
    return hasWorker_ ? 1 : 0;
}

void WorkerPool::WaitWhilePending() {
    std::unique_lock lock(queueLock_);
    changed_.wait(lock, [this] { return pendingCount_.load() <= 0; });
}

std::u16string WorkerPool::FormatPoolStatus(std::u16string_view templateText) {
    const int32_t executed = executedCount_.load();
    const int32_t added = addedCount_.load();
    const int32_t workers = WorkerCount();
    const int32_t stopCounter = stopCounter_.load();

    KeyValueTable status;
    status.SetText(u"运行状态", stopping_.load() != 0 ? u"正在停止"
                               : workers != 0       ? u"运行中"
                                                    : u"未启动");
    status.SetInt(u"线程数", workers - (stopCounter != 0 ? stopCounter - 1 : 0));
    status.SetInt(u"剩余任务", pendingCount_.load());
    status.SetInt(u"执行数量", executed);
    status.SetInt(u"并发数", finishedSinceStatus_.exchange(0));
    status.SetText(u"进度条", FormatProgressBar({kStatusBarWidth, added}, executed));
    return status.FillTemplate(templateText);
}

}  // namespace tolvane::contentscan
