/*
 * Tests EventSlot: Raise returns 0 when unbound and the handler's result when bound, and Unbind
 * returns only after a delivery already running on another thread has finished.
 */
#include "util/event_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

namespace tolvane {
namespace {

TEST(EventSlot, RaiseReturnsTheHandlersResultOrZero) {
    EventSlot<int32_t, std::u16string_view> slot;
    EXPECT_FALSE(slot.IsBound());
    EXPECT_EQ(slot.Raise(1, u"x"), 0);

    int target = 10;
    slot.Bind([&target](int32_t n, std::u16string_view text) {
        return target + n + static_cast<int32_t>(text.size());
    });
    EXPECT_TRUE(slot.IsBound());
    // 10 from the captured target, plus 5 from n, plus 3 for the length of "abc".
    EXPECT_EQ(slot.Raise(5, u"abc"), 18);

    slot.Unbind();
    EXPECT_EQ(slot.Raise(5, u"abc"), 0);
}

TEST(EventSlot, UnbindWaitsForTheDeliveryInProgress) {
    EventSlot<> slot;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    std::atomic<bool> finished{false};
    slot.Bind([&] {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        finished = true;
        return 1;
    });

    // The handler blocks inside Raise until release is set, so the unbinder starts while a
    // delivery is still in progress.
    std::thread raiser([&] { EXPECT_EQ(slot.Raise(), 1); });
    {
        std::unique_lock lock(mutex);
        // The 30-second bound turns a handler that is never entered into a test failure instead of
        // a hang.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
    }
    std::atomic<bool> finishedWhenUnbound{false};
    std::thread unbinder([&] {
        slot.Unbind();
        // finished is read right after Unbind returns. It is true only if Unbind waited for the
        // handler, which sets it just before returning.
        finishedWhenUnbound = finished.load();
    });
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    raiser.join();
    unbinder.join();
    EXPECT_TRUE(finishedWhenUnbound);
    EXPECT_EQ(slot.Raise(), 0);
}

}  // namespace
}  // namespace tolvane
