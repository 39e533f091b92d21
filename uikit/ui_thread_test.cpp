/*
 * Tests of the UI-thread channel: calls refused with no channel open, direct runs on the thread
 * that opened it, a worker's queued calls answered while the loop runs, a waiting worker released
 * by Close, and a channel closed by the loop's quit. Each test opens its own channel, and the
 * channel closes when it goes out of scope, so the shared state starts closed again in the next
 * test.
 */
#include "uikit/ui_thread.h"

#include <gtest/gtest.h>

#include "uikit/kit_test_support.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <thread>

namespace tolvane {
namespace {

QCoreApplication& App() {
    return TestApplication();
}

intptr_t Double(intptr_t v) {
    return v * 2;
}

TEST(UiThreadTest, RefusedWithoutAnOpenChannel) {
    App();
    EXPECT_FALSE(RunOnUiThread([] {}));
    // With no channel open, RunOnUiThread refuses, so the captured result keeps its starting value
    // of 0.
    EXPECT_EQ(XC_CallUiThread(&Double, 21), 0);
    EXPECT_FALSE(IsUiThread());
}

TEST(UiThreadTest, RunsDirectlyOnTheUiThread) {
    App();
    UiThreadChannel channel;
    EXPECT_TRUE(IsUiThread());
    EXPECT_EQ(XC_CallUiThread(&Double, 21), 42);
    EXPECT_EQ(XC_CallUiThread(nullptr, 21), 0);
}

TEST(UiThreadTest, OtherThreadsWaitForTheLoopAndGetTheResult) {
    QCoreApplication& app = App();
    UiThreadChannel channel;
    std::atomic<intptr_t> result{0};
    std::atomic<bool> ranOnUi{false};
    std::thread worker([&] {
        EXPECT_FALSE(IsUiThread());
        RunOnUiThread([&] { ranOnUi = IsUiThread(); });
        result = XC_CallUiThread(&Double, 50);
        // The exit is queued only after both calls have returned, so the loop keeps running for as
        // long as the worker needs it.
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    EXPECT_TRUE(ranOnUi);
    EXPECT_EQ(result, 100);
}

TEST(UiThreadTest, ClosingReleasesAWaitingCallerWithARefusal) {
    App();
    auto channel = std::make_unique<UiThreadChannel>();
    std::atomic<bool> ran{false};
    std::atomic<int> answer{-1};
    // The loop never runs here, so the worker's call can only end by the close.
    std::thread worker([&] { answer = RunOnUiThread([&] { ran = true; }) ? 1 : 0; });
    // Close must come only once the worker is waiting. An earlier Close would make the worker's
    // call be refused before it is queued, and the release path would not be exercised.
    while (WaitingUiThreadCallers() == 0) {
        std::this_thread::yield();
    }
    channel->Close();
    worker.join();
    QCoreApplication::processEvents();  // a call dropped with the channel must not run late
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(RunOnUiThread([] {}));
}

TEST(UiThreadTest, TheLoopEndingClosesTheChannel) {
    QCoreApplication& app = App();
    UiThreadChannel channel;
    // Quitting emits aboutToQuit, which the channel's constructor connected to Close. A later call
    // from another thread is therefore refused without waiting.
    QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
    app.exec();
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = RunOnUiThread([] {}) ? 1 : 0; });
    worker.join();
    EXPECT_EQ(answer, 0);
}

}  // namespace
}  // namespace tolvane
