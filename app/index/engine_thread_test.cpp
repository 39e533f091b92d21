#include "app/index/engine_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane {
namespace {

// A worker that meets an end another thread carries out parks until the process ends, also when
// it does so while StopAndWait already waits for it (a handler it ran called exit() as the end
// stopped the threads): the wait ends with the stop requested, rather than at the end's time
// limit, and the end goes on to its save.
TEST(EngineThreadTest, StopAndWaitEndsWhenTheWorkerParksWhileItWaits) {
    // Never destroyed: its worker stays parked until the process ends.
    static EngineThread* const worker = new EngineThread;
    worker->Bind([](EngineThread& self) {
        // The stop is requested inside StopAndWait, after its first look at the worker.
        while (!self.IsStopRequested())
            std::this_thread::yield();
        EngineThread::ParkForever();
    });
    ASSERT_EQ(worker->Start(), 1);

    struct Outcome {
        std::mutex lock;
        std::condition_variable changed;
        bool returned = false;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread stopper([outcome] {
        worker->StopAndWait();
        std::lock_guard hold(outcome->lock);
        outcome->returned = true;
        outcome->changed.notify_all();
    });
    std::unique_lock hold(outcome->lock);
    const bool returned = outcome->changed.wait_for(hold, std::chrono::seconds(60),
                                                    [&] { return outcome->returned; });
    hold.unlock();
    if (returned) {
        stopper.join();
    } else {
        stopper.detach();  // waits for the parked worker for ever
    }
    EXPECT_TRUE(returned) << "StopAndWait waited for a worker that parked meanwhile";
}

}  // namespace
}  // namespace tolvane
