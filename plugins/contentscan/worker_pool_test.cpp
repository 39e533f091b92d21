/*
 * Tests WorkerPool through its public calls: handlers bound to TableTask either record what the
 * worker hands them or block at a gate, so a test can hold a task mid-run and check status, stop
 * and restart from its own thread. PoolGate lets a handler report its arrival and wait until the
 * test opens it; Recorder keeps task numbers and worker indexes in run order and lets the test
 * wait for a count. Every wait is bounded by kPatience, so a hung pool fails a test instead of
 * blocking the run. One template fills all six status fields.
 */
#include "plugins/contentscan/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <vector>

namespace tolvane::contentscan {
namespace {

using namespace std::chrono_literals;
// Upper bound for each wait; only a hung worker or a lost wake-up should reach it.
constexpr auto kPatience = 30s;

const std::u16string_view kStatus =
    u"状态:{运行状态} 线程:{线程数} 剩余:{剩余任务} 已执行:{执行数量} 并发:{并发数} {进度条}";

// The field "n" identifies the task, so handlers can report which task ran and tests can check the
// order.
KeyValueTable Task(int32_t n) {
    KeyValueTable t;
    t.SetInt(u"n", n);
    return t;
}

// The bar with nothing executed: 20 empty cells, as many as the pool's bar width, then 0%.
std::u16string EmptyBar() { return std::u16string(20, u'\u25A1') + u" 0%"; }

// A gate the test opens; handlers wait at it, and the test can wait until one has arrived.
class PoolGate {
  public:
    // The arrival is counted and announced before blocking, so the test learns the handler is
    // inside its task while it is still held there.
    void Arrive() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // False when fewer than n handlers arrived within kPatience.
    bool WaitForArrivals(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return arrived_ >= n; });
    }
    // Releases every waiting handler and any later one; the gate never closes again.
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// Records the tasks the worker ran, in order, and lets the test wait for a count of them.
class Recorder {
  public:
    // Runs on the worker thread; the lock orders it against the test thread's reads.
    void Add(int32_t n, int32_t index) {
        std::lock_guard lock(mutex_);
        seen_.push_back(n);
        indexes_.push_back(index);
        changed_.notify_all();
    }
    bool WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return seen_.size() >= count; });
    }
    std::vector<int32_t> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<int32_t> Indexes() {
        std::lock_guard lock(mutex_);
        return indexes_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int32_t> seen_;
    std::vector<int32_t> indexes_;
};

TEST(WorkerPool, TasksAddedBeforeTheStartRunInOrder) {
    WorkerPool pool;
    Recorder recorder;
    pool.TableTask.Bind([&](KeyValueTable& t, int32_t, int32_t, int32_t index) {
        recorder.Add(t.GetInt(u"n"), index);
        return 0;
    });
    for (int32_t n = 1; n <= 5; ++n) pool.AddPoolTask(Task(n));
    EXPECT_EQ(pool.pendingCount(), 5);
    // Before the start the pool reads as not started, yet the five queued tasks already count as
    // left.
    EXPECT_EQ(pool.FormatPoolStatus(kStatus),
              u"状态:未启动 线程:0 剩余:5 已执行:0 并发:0 " + EmptyBar());

    ASSERT_EQ(pool.StartPool(), 1);
    EXPECT_EQ(pool.StartPool(), 0);  // a second start while running
    pool.WaitWhilePending();
    ASSERT_TRUE(recorder.WaitFor(5));
    EXPECT_EQ(recorder.Seen(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // Index 0 for every task: the pool has one worker, and its index counter is reset at each
    // start.
    EXPECT_EQ(recorder.Indexes(), std::vector<int32_t>(5, 0));
    // Concurrency is 5 because all five tasks finished after the previous status call, which took
    // the counter to 0.
    EXPECT_EQ(pool.FormatPoolStatus(kStatus),
              u"状态:运行中 线程:1 剩余:0 已执行:5 并发:5 " + std::u16string(20, u'\u25A0') +
                  u" 100%");
    // Nothing finished since the last status.
    EXPECT_NE(pool.FormatPoolStatus(kStatus).find(u"并发:0"), std::u16string::npos);

    // Tasks added while running are run too.
    pool.AddPoolTask(Task(6));
    ASSERT_TRUE(recorder.WaitFor(6));
    EXPECT_EQ(pool.StopPool(false), 1);
    // A stop resets every counter, so the status matches a pool that was never started.
    EXPECT_EQ(pool.FormatPoolStatus(kStatus),
              u"状态:未启动 线程:0 剩余:0 已执行:0 并发:0 " + EmptyBar());
    EXPECT_EQ(pool.StopPool(false), 0);  // nothing runs any more
}

TEST(WorkerPool, StopOfAPoolNeverStartedIsRefused) {
    WorkerPool pool;
    EXPECT_EQ(pool.StopPool(false), 0);
    EXPECT_EQ(pool.StopPool(true), 0);
}

TEST(WorkerPool, RepeatsWhileTheHandlerAsksForThem) {
    struct Case {
        int32_t result;
        int expectedCalls;
    };
    // With result 1, attempts 0 to 5 all run: at attempt 5 the handler still returns 1, but 5 < 5
    // fails, so there are 6 calls; 0 and 2 end after one.
    for (const Case c : {Case{1, 6}, Case{0, 1}, Case{2, 1}}) {
        WorkerPool pool;
        std::vector<int32_t> attempts;
        std::mutex mutex;
        pool.TableTask.Bind([&](KeyValueTable&, int32_t attempt, int32_t limit, int32_t) {
            std::lock_guard lock(mutex);
            attempts.push_back(attempt);
            EXPECT_EQ(limit, 5);
            return c.result;
        });
        pool.AddPoolTask(Task(1));
        ASSERT_EQ(pool.StartPool(), 1);
        // Returns only after the task's last call, so attempts is complete when read.
        pool.WaitWhilePending();
        std::lock_guard lock(mutex);
        ASSERT_EQ(static_cast<int>(attempts.size()), c.expectedCalls) << c.result;
        for (int i = 0; i < c.expectedCalls; ++i) EXPECT_EQ(attempts[i], i);
    }
}

TEST(WorkerPool, StopWaitsForTheRunningTaskAndDropsTheQueue) {
    WorkerPool pool;
    PoolGate gate;
    Recorder recorder;
    pool.TableTask.Bind([&](KeyValueTable& t, int32_t, int32_t, int32_t index) {
        if (t.GetInt(u"n") == 1) gate.Arrive();
        recorder.Add(t.GetInt(u"n"), index);
        return 0;
    });
    for (int32_t n = 1; n <= 4; ++n) pool.AddPoolTask(Task(n));
    ASSERT_EQ(pool.StartPool(), 1);
    ASSERT_TRUE(gate.WaitForArrivals(1));

    // The stop runs on another thread because it blocks until the gate opens.
    auto stop = std::async(std::launch::async, [&] { return pool.StopPool(false); });
    // Seen from another thread while the worker still runs its task.
    for (;;) {
        const std::u16string status = pool.FormatPoolStatus(kStatus);
        // Thread count stays 1 while stopping: 1 worker minus (stop counter 1 - 1).
        if (status.starts_with(u"状态:正在停止")) {
            EXPECT_NE(status.find(u"线程:1"), std::u16string::npos);
            break;
        }
        // The stop must not return while the handler is still held.
        ASSERT_EQ(stop.wait_for(0s), std::future_status::timeout);
    }
    EXPECT_EQ(stop.wait_for(0s), std::future_status::timeout);
    gate.Open();
    ASSERT_EQ(stop.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(stop.get(), 1);
    // Tasks 2 to 4 were taken out of the queue by the stop before they ran.
    EXPECT_EQ(recorder.Seen(), std::vector<int32_t>{1});  // 2 to 4 were dropped
    EXPECT_EQ(pool.pendingCount(), 0);

    // The next start begins from nothing.
    pool.AddPoolTask(Task(9));
    // After the stop, a new task counts from zero: one left, none executed.
    EXPECT_EQ(pool.FormatPoolStatus(kStatus),
              u"状态:未启动 线程:0 剩余:1 已执行:0 并发:0 " + EmptyBar());
    ASSERT_EQ(pool.StartPool(), 1);
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_EQ(recorder.Seen(), (std::vector<int32_t>{1, 9}));
}

TEST(WorkerPool, OverlappingStopsBothReturn) {
    WorkerPool pool;
    PoolGate gate;
    pool.TableTask.Bind([&](KeyValueTable&, int32_t, int32_t, int32_t) {
        gate.Arrive();
        return 0;
    });
    pool.AddPoolTask(Task(1));
    ASSERT_EQ(pool.StartPool(), 1);
    ASSERT_TRUE(gate.WaitForArrivals(1));

    auto first = std::async(std::launch::async, [&] { return pool.StopPool(false); });
    auto second = std::async(std::launch::async, [&] { return pool.StopPool(false); });
    // One of them is refused at once, while the task still runs.
    bool oneRefused = false;
    // Only the refused stop can be ready here, since the other waits for the held handler.
    while (!oneRefused) {
        oneRefused = (first.wait_for(1ms) == std::future_status::ready) ||
                     (second.wait_for(1ms) == std::future_status::ready);
    }
    gate.Open();
    ASSERT_EQ(first.wait_for(kPatience), std::future_status::ready);
    ASSERT_EQ(second.wait_for(kPatience), std::future_status::ready);
    // Exactly one stop did the work; the other returned 0.
    EXPECT_EQ(first.get() + second.get(), 1);
    EXPECT_EQ(pool.WorkerCount(), 0);
}

TEST(WorkerPool, PumpingStopLetsATaskWaitingForTheCallerFinish) {
    // The task waits for something only the stopping thread's pump does, as a task waiting for
    // the UI thread does.
    WorkerPool pool;
    PoolGate entered;
    std::promise<void> pumped;
    std::shared_future<void> pumpedFuture = pumped.get_future().share();
    bool pumpedOnce = false;
    // The pump runs on the stopping thread; its first call releases the handler.
    pool.SetMessagePump([&] {
        if (!pumpedOnce) pumped.set_value();
        pumpedOnce = true;
    });
    pool.TableTask.Bind([&](KeyValueTable&, int32_t, int32_t, int32_t) {
        entered.Arrive();
        pumpedFuture.wait();
        return 0;
    });
    pool.AddPoolTask(Task(1));
    ASSERT_EQ(pool.StartPool(), 1);
    // Opened beforehand, so Arrive only counts and the handler goes straight on to wait for the
    // pump.
    entered.Open();
    ASSERT_TRUE(entered.WaitForArrivals(1));
    // Without pumping this stop would never return: the handler waits for the pump, and the stop
    // waits for the handler.
    EXPECT_EQ(pool.StopPool(true), 1);
    EXPECT_TRUE(pumpedOnce);
}

TEST(WorkerPool, AThreadThatCannotBeCreatedIsReported) {
    // Throws as std::thread does when no thread can be made; StartPool catches it and returns 0.
    WorkerPool pool([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    pool.AddPoolTask(Task(1));
    EXPECT_EQ(pool.StartPool(), 0);
    EXPECT_EQ(pool.WorkerCount(), 0);
    // Refused because no worker was recorded, so the queued task stays pending.
    EXPECT_EQ(pool.StopPool(false), 0);  // returns at once: there is nothing to wait for
    EXPECT_EQ(pool.pendingCount(), 1);
    // Allowed only while no worker runs, which is the case after the failed start.
    EXPECT_EQ(pool.DropWaitingTasks(), 1);
    EXPECT_EQ(pool.pendingCount(), 0);
}

TEST(WorkerPool, DestroyingARunningPoolStopsIt) {
    Recorder recorder;
    {
        // Declared inside the recorder's scope, so the destructor's stop ends the worker before
        // the recorder the handler writes to is gone.
        WorkerPool pool;
        PoolGate gate;
        pool.TableTask.Bind([&](KeyValueTable& t, int32_t, int32_t, int32_t index) {
            recorder.Add(t.GetInt(u"n"), index);
            return 0;
        });
        pool.AddPoolTask(Task(1));
        ASSERT_EQ(pool.StartPool(), 1);
        ASSERT_TRUE(recorder.WaitFor(1));
    }
    EXPECT_EQ(recorder.Seen(), std::vector<int32_t>{1});
}

}  // namespace
}  // namespace tolvane::contentscan
