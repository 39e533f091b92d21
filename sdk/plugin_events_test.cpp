/*
 * Tests the event forwarders of plugin_events.h. Each test binds handlers on a PluginEventTable's
 * entries, using a receiver over the fixture's object, and calls a Forward* function with the
 * table as user data. The tests then check what the handler saw and what the forwarder returned.
 * They cover argument order, zero answers from unbound or emptied entries, and how
 * EventReceiver::TearDown treats a call that is still running on another thread.
 */
#include "sdk/plugin_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace tolvane {
namespace {

// Every value a handler received, written as one text, so that argument orders compare at once.
std::u16string Join(std::initializer_list<std::u16string> parts) {
    // Each part is followed by one ';', so empty parts stay visible: {u"m", u""} gives "m;;".
    std::u16string out;
    for (const auto& part : parts) out += part + u";";
    return out;
}
std::u16string Num(int64_t value) {
    // to_string yields only ASCII digits and '-', so widening each char to one UTF-16 unit is
    // exact.
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}
std::u16string Ptr(void* pointer) {
    // The address as a decimal number: null gives "0", and the tests' template 0x70 gives "112".
    return Num(static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)));
}

class PluginEventsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (auto* entry : {&table.rowDeleted, &table.rowSelected, &table.rowOpened})
            entry->Bind(nullptr, nullptr);
        table.itemCreated.Bind(nullptr, nullptr);
        table.contextMenu.Bind(nullptr, nullptr);
        table.search.Bind(nullptr, nullptr);
        table.settings.Bind(nullptr, nullptr);
    }

    PluginEventTable table;
    int object = 0;
    std::shared_ptr<EventReceiver> receiver = EventReceiver::Create(&object);
    std::u16string got;
};

TEST_F(PluginEventsTest, ForwardersHandTheHostsValuesToTheirEntries) {
    auto rowHandler = [this](void* obj, void* source, int32_t tag, int32_t serial, int32_t id,
                             const std::u16string& mark, const std::u16string& key,
                             const std::u16string& data, const std::u16string& info,
                             void* itemTemplate) {
        EXPECT_EQ(obj, &object);
        EXPECT_EQ(source, &table);
        // The tag comes first, and every row case expects it to be "0", so the row forwarders pass
        // 0 there.
        got = Join({Num(tag), Num(serial), Num(id), mark, key, data, info, Ptr(itemTemplate)});
        // Each handler returns its own number (11 to 15), so a case shows which handler answered
        // and that the forwarder passes its result back.
        return 11;
    };
    table.rowDeleted.Bind(receiver, rowHandler);
    table.rowSelected.Bind(receiver, rowHandler);
    table.rowOpened.Bind(receiver, rowHandler);
    // This handler takes key before itemTemplate while ForwardItemCreated takes the template
    // first; the expected "7;-3;k;112;d;{};" shows the forwarder swaps them.
    table.itemCreated.Bind(receiver, [this](void*, void*, int32_t, int32_t serial, int32_t id,
                                            const std::u16string& key, void* itemTemplate,
                                            const std::u16string& data,
                                            const std::u16string& info) {
        got = Join({Num(serial), Num(id), key, Ptr(itemTemplate), data, info});
        return 12;
    });
    table.contextMenu.Bind(receiver, [this](void*, void*, int32_t, int32_t serial, void* menu) {
        got = Join({Num(serial), Ptr(menu)});
        return 13;
    });
    table.search.Bind(receiver,
                      [this](void*, void*, int32_t, int32_t serial, const std::u16string& query) {
                          got = Join({Num(serial), query});
                          return 14;
                      });
    table.settings.Bind(receiver, [this](void*, void*, int32_t) {
        got = u"settings";
        return 15;
    });

    void* tpl = reinterpret_cast<void*>(0x70);
    struct Case {
        std::function<int32_t()> fire;
        int32_t result;
        std::u16string expected;
    };
    // A null key or query reaches the handler as an empty text, and ForwardRowSelected, which has
    // no template argument, hands on a null template, printed as "0".
    const Case cases[] = {
        {[&] { return ForwardRowDeleted(&table, 5, -2, u"m", u"k", u"d", u"{}", tpl); }, 11,
         u"0;5;-2;m;k;d;{};112;"},
        {[&] { return ForwardRowSelected(&table, 5, 3, u"m", nullptr, u"d", u"{}"); }, 11,
         u"0;5;3;m;;d;{};0;"},
        {[&] { return ForwardRowOpened(&table, 6, -1, u"m", u"k", u"d", u"{}", tpl); }, 11,
         u"0;6;-1;m;k;d;{};112;"},
        {[&] { return ForwardItemCreated(&table, 7, -3, tpl, u"k", u"d", u"{}"); }, 12,
         u"7;-3;k;112;d;{};"},
        {[&] { return ForwardContextMenu(&table, 8, tpl); }, 13, u"8;112;"},
        {[&] { return ForwardSearch(&table, 9, u"abc"); }, 14, u"9;abc;"},
        {[&] { return ForwardSearch(&table, 9, nullptr); }, 14, u"9;;"},
        {[&] { return ForwardSettings(&table); }, 15, u"settings"},
    };
    for (const auto& c : cases) {
        got.clear();
        EXPECT_EQ(c.fire(), c.result);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(PluginEventsTest, UnboundOrEmptiedEntriesReturnZero) {
    EXPECT_EQ(ForwardSearch(&table, 1, u"x"), 0);
    table.search.Bind(receiver, [](void*, void*, int32_t, int32_t, const std::u16string&) {
        return 1;
    });
    EXPECT_EQ(ForwardSearch(&table, 1, u"x"), 1);
    table.search.Bind(nullptr, nullptr);
    EXPECT_EQ(ForwardSearch(&table, 1, u"x"), 0);

    // Bound, but over a null object, the entry still answers 0 rather than the handler's 1.
    auto empty = EventReceiver::Create(nullptr);
    table.settings.Bind(empty, [](void*, void*, int32_t) { return 1; });
    EXPECT_EQ(ForwardSettings(&table), 0);
}

// A teardown waits for the call that runs and refuses every later one.
TEST_F(PluginEventsTest, TeardownWaitsForARunningFireAndRefusesLaterOnes) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    table.search.Bind(receiver, [&](void*, void*, int32_t, int32_t serial,
                                    const std::u16string&) {
        ++calls;
        // Only the first fire blocks inside the handler until released; later serials count and
        // return at once.
        if (serial == 1) {
            entered.set_value();
            released.wait();
        }
        return 1;
    });

    std::thread firing([&] { EXPECT_EQ(ForwardSearch(&table, 1, u"x"), 1); });
    // Waits until the first fire is inside the handler, so the teardown below starts while a call
    // is running.
    entered.get_future().wait();

    std::atomic<bool> tornDown{false};
    std::thread tearing([&] {
        receiver->TearDown();
        tornDown = true;
    });
    // Once the teardown has begun, fires are refused, while the running call still holds it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls because the teardown starts on another thread: the loop ends at the first refused
    // fire, and the deadline turns a hang into a failure.
    while (ForwardSearch(&table, 2, u"y") != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }
    // TearDown has not returned yet, because the first fire is still blocked in the handler.
    EXPECT_FALSE(tornDown);

    release.set_value();
    firing.join();
    tearing.join();
    EXPECT_TRUE(tornDown);
    const int before = calls;
    // Once TearDown has returned, a fire answers 0 and the handler's counter does not move.
    EXPECT_EQ(ForwardSearch(&table, 3, u"z"), 0);
    EXPECT_EQ(calls, before);
}

}  // namespace
}  // namespace tolvane
