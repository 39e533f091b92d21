/*
 * Tests the row events and row actions against a fake host window and a freshly reset file table.
 * C callbacks append one line per call to g_heard, so each test compares exactly what the
 * subscribers heard and in what order. SetUp resets host and table state, installs the fake window
 * and connects the host before every test, and TearDown undoes this in reverse. The cases cover
 * the search stop on a changed serial and subscriptions made during or alongside a dispatch. They
 * also cover mark filtering of item-created events, file and plug-in row information, successful
 * and failed opens, and deleting both kinds of row.
 */
#include "app/pluginhost/row_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/index/table/file_table_test_util.h"
#include "app/pluginhost/host_test_util.h"
#include "app/pluginhost/plugin_host.h"
#include "app/pluginhost/ui_services.h"
#include "platform/message_box.h"

namespace tolvane {
namespace {

// What the subscribers heard, one line per call: "<who>:<values>".
std::vector<std::u16string> g_heard;

// The user data of each subscriber is its name, passed as a char16_t string when subscribing.
std::u16string Who(void* userData) {
    return static_cast<const char16_t*>(userData);
}
// Decimal digits are ASCII, so widening each char yields the same text in UTF-16.
std::u16string Num(int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

extern "C" int32_t HearSearch(void* who, int32_t serial, const char16_t* query) {
    g_heard.push_back(Who(who) + u":" + Num(serial) + u":" + query);
    return 0;
}

// The search test relies on this moving QuerySerial past the serial being dispatched, which stops
// the walk before the next subscriber.
extern "C" int32_t HearSearchAndChangeText(void* who, int32_t serial, const char16_t* query) {
    HearSearch(who, serial, query);
    SubmitSearchText(u"newer");
    return 0;
}

extern "C" int32_t HearSelected(void* who, int32_t serial, int32_t id, const char16_t* mark,
                                const char16_t* key, const char16_t* data, const char16_t* info) {
    g_heard.push_back(Who(who) + u":" + Num(serial) + u":" + Num(id) + u":" + mark + u":" + key +
                      u":" + data + u":" + info);
    return 0;
}

extern "C" int32_t HearOpened(void* who, int32_t serial, int32_t id, const char16_t* mark,
                              const char16_t* key, const char16_t* data, const char16_t* info,
                              void* itemTemplate) {
    HearSelected(who, serial, id, mark, key, data, info);
    // Appends 1 when an item template was passed and 0 when it was null, so tests can tell both
    // cases apart.
    g_heard.back() += u":" + Num(reinterpret_cast<intptr_t>(itemTemplate) != 0);
    return 0;
}

extern "C" int32_t HearItem(void* who, int32_t serial, int32_t id, void*, const char16_t* key,
                            const char16_t* data, const char16_t*) {
    g_heard.push_back(Who(who) + u":" + Num(serial) + u":" + Num(id) + u":" + key + u":" + data);
    return 0;
}

// Each call subscribes once more under mark L with the name late. Static storage keeps that name
// valid for the later calls that read it.
extern "C" int32_t HearMenuAndSubscribeMore(void* who, int32_t serial, void*) {
    g_heard.push_back(Who(who) + u":" + Num(serial));
    static char16_t late[] = u"late";
    SubscribeEvent(u"L", HostEventContextMenu,
                   reinterpret_cast<HostEventCallback>(HearMenuAndSubscribeMore), late);
    return 0;
}

std::atomic<int> g_counted{0};
// Counts calls only; it is reset before the final dispatch so just that dispatch's calls are
// measured.
extern "C" int32_t CountCall(void*, int32_t, void*) {
    ++g_counted;
    return 0;
}

template <class Callback>
void Subscribe(const char16_t* mark, int32_t type, Callback callback, const char16_t* who) {
    // The subscriber name travels as void* user data, so constness is cast away. Every test
    // expects SubscribeEvent to report 1.
    ASSERT_EQ(SubscribeEvent(mark, type, reinterpret_cast<HostEventCallback>(callback),
                             const_cast<char16_t*>(who)),
              1);
}

int16_t PriorityOf(int32_t id) {
    // Reads the record's 优先级 field under a read hold, copying its bytes into an int16_t.
    TableReadHold hold(FileTable.Lock());
    int16_t priority = 0;
    std::memcpy(&priority, FileTable.Table().GetFieldPointer(id, FileFieldIndex.优先级),
                sizeof priority);
    return priority;
}

class RowEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // All shared state is reset before the window and host are set, so nothing from an earlier
        // test is seen.
        testing_util::ResetHostState();
        testing_util::ResetFileTable();
        SetHostWindow(window);
        ConnectPluginHost(nullptr);
        g_heard.clear();
    }
    void TearDown() override {
        DisconnectPluginHost();
        SetHostWindow(nullptr);
        testing_util::ResetHostState();
    }

    testing_util::TestUiThread ui;
    std::shared_ptr<testing_util::FakeHostWindow> window =
        std::make_shared<testing_util::FakeHostWindow>();
};

TEST_F(RowEventsTest, ASearchStopsAtTheFirstSubscriberAfterTheTextChanged) {
    // A and C are called, B is skipped for having another type, and C makes the serial stale so D
    // is never reached.
    Subscribe(u"A", HostEventSearch, HearSearch, u"A");
    Subscribe(u"B", HostEventRowSelected, HearSelected, u"B");  // another type: not called
    Subscribe(u"C", HostEventSearch, HearSearchAndChangeText, u"C");
    Subscribe(u"D", HostEventSearch, HearSearch, u"D");
    SetQueryText(u"abc");
    const int32_t serial = QuerySerial.load();
    DispatchSearchEvent(serial, u"abc");
    const std::u16string s = Num(serial);
    EXPECT_EQ(g_heard, (std::vector<std::u16string>{u"A:" + s + u":abc", u"C:" + s + u":abc"}));

    g_heard.clear();
    DispatchSearchEvent(serial, u"abc");  // a stale serial reaches nobody
    EXPECT_TRUE(g_heard.empty());
}

TEST_F(RowEventsTest, ASubscriptionMadeDuringADispatchIsCalledInIt) {
    Subscribe(u"A", HostEventContextMenu, HearMenuAndSubscribeMore, u"A");
    // Exactly two lines are expected, so the repeat subscription the late callback makes under
    // mark L must not produce a third call in this walk.
    DispatchContextMenu(4, nullptr);
    EXPECT_EQ(g_heard, (std::vector<std::u16string>{u"A:4", u"late:4"}));
}

TEST_F(RowEventsTest, PluginsMaySubscribeFromTheirThreadsWhileEventsAreDispatched) {
    // One thread subscribes 200 distinct marks while this thread keeps dispatching, until all are
    // in or a 60-second deadline passes. After the join, one dispatch must call each subscriber
    // exactly once.
    constexpr size_t kCount = 200;
    std::vector<std::u16string> marks;
    for (size_t i = 0; i < kCount; ++i) marks.push_back(u"m" + Num(static_cast<int64_t>(i)));
    std::thread subscriber([&] {
        for (const auto& mark : marks)
            SubscribeEvent(mark.c_str(), HostEventContextMenu,
                           reinterpret_cast<HostEventCallback>(CountCall), nullptr);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (SubscriptionCount() < kCount && std::chrono::steady_clock::now() < deadline)
        DispatchContextMenu(1, nullptr);
    subscriber.join();
    g_counted = 0;
    DispatchContextMenu(1, nullptr);
    EXPECT_EQ(g_counted.load(), static_cast<int>(kCount));
}

TEST_F(RowEventsTest, ItemCreatedGoesOnlyToTheRowsOwnPlugin) {
    Subscribe(u"A", HostEventItemCreated, HearItem, u"A");
    Subscribe(u"B", HostEventItemCreated, HearItem, u"B");
    ExtraRow row;
    row.key = u"k";
    row.data = u"d";
    InsertExtraRow(u"B", 1, row);
    // ~0 is -1, the id of the single plug-in row, which was inserted under mark B; of the two
    // subscribers only B hears it.
    FillExtraRowItem(3, ~0, window.get());
    FillExtraRowItem(3, 5, window.get());   // a file row: nothing
    FillExtraRowItem(3, ~9, window.get());  // no such row: nothing
    EXPECT_EQ(g_heard, (std::vector<std::u16string>{u"B:3:-1:k:d"}));
}

TEST_F(RowEventsTest, SelectedFileRowsCarryTheirKindAndRowInformation) {
    Subscribe(u"A", HostEventRowSelected, HearSelected, u"A");
    const int32_t root = testing_util::AddFileRecord(u"/", -1, kFolderType);
    const int32_t folder = testing_util::AddFileRecord(u"docs", root, kFolderType);
    // A non-folder type, so this record's key and data come out as <文件>.
    const int32_t file = testing_util::AddFileRecord(u"a.txt", folder, 3);
    NotifyRowSelected(folder, 7);
    NotifyRowSelected(file, 7);
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_TRUE(g_heard[0].starts_with(u"A:7:" + Num(folder) + u":<文件Senvik>:<目录>:<目录>:{"));
    EXPECT_TRUE(g_heard[1].starts_with(u"A:7:" + Num(file) + u":<文件Senvik>:<文件>:<文件>:{"));
    // Takes the JSON object that ends the line. Every key must be present, in this order, with the
    // first key right after the opening brace.
    const std::u16string info = g_heard[1].substr(g_heard[1].find(u'{'));
    std::vector<size_t> at;
    for (const char16_t* key :
         {u"\"修改时间\": ", u"\"名称\": \"a.txt\"", u"\"图标\": \"\"", u"\"文件大小\": ",
          u"\"目录\": \"/docs/\"", u"\"解析高亮文本\": true}"}) {
        at.push_back(info.find(key));
        EXPECT_NE(at.back(), std::u16string::npos) << std::string(info.begin(), info.end());
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    EXPECT_EQ(at.front(), 1u);
}

TEST_F(RowEventsTest, PluginRowsCarryTheirOwnValues) {
    Subscribe(u"A", HostEventRowSelected, HearSelected, u"A");
    ExtraRow row;
    row.key = u"k";
    row.data = u"d";
    row.名称 = u"n";
    row.icon = {0xFF};
    // Any nonzero value is sent as true. The single byte 0xFF is Base64 /w==, and texts left unset
    // come out as empty strings.
    row.parseHighlight = 2;
    InsertExtraRow(u"P", 1, row);
    // The event's mark is P, the mark the row was inserted under.
    NotifyRowSelected(~0, 2);
    NotifyRowSelected(~4, 2);  // no such row: nothing
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0],
              u"A:2:-1:P:k:d:{\"修改时间\": \"\",\"名称\": \"n\",\"图标\": \"/w==\","
              u"\"文件大小\": \"\",\"目录\": \"\",\"解析高亮文本\": true}");
}

TEST_F(RowEventsTest, OpeningAMissingFileTellsTheUserAndStillRaisesTheEvent) {
    Subscribe(u"A", HostEventRowOpened, HearOpened, u"A");
    const int32_t root = testing_util::AddFileRecord(u"/", -1, kFolderType);
    // The last arguments are the starting priorities 10 and 1; an open adds 5, giving the expected
    // 15 and 6.
    const int32_t folder = testing_util::AddFileRecord(u"gone", root, kFolderType, 10);
    const int32_t file = testing_util::AddFileRecord(u"x.txt", folder, 3, 1);
    // The fake window fails the open and supplies the error text that the message box must show.
    window->openSucceeds = false;
    MessageBoxRecorder boxes;
    OpenResultRow(file, 9);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Requests()[0].caption, u"打开失败:");
    EXPECT_EQ(boxes.Requests()[0].text, u"系统找不到指定的文件。");
    EXPECT_EQ(PriorityOf(file), 6);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_TRUE(g_heard[0].starts_with(u"A:9:" + Num(file) + u":<文件Senvik>:<文件>:<文件>:{"));
    EXPECT_TRUE(g_heard[0].ends_with(u":0"));  // no template

    window->openSucceeds = true;
    OpenResultRow(folder, 9);
    EXPECT_EQ(window->opened.back(), u"/gone/");  // a folder opens as a folder path
    EXPECT_EQ(PriorityOf(folder), 15);
    // The count is still 1 because a successful open shows no message.
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(RowEventsTest, OpeningAPluginRowOnlyTellsThePlugins) {
    Subscribe(u"A", HostEventRowOpened, HearOpened, u"A");
    ExtraRow row;
    row.key = u"k";
    row.template_ = window->loadableTemplate;
    InsertExtraRow(u"P", 1, row);
    {
        // Filled under the same lock that row_services takes when reading the list.
        std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
        VisibleResultIds = {~0};
    }
    OpenResultAt(0);
    OpenResultAt(1);  // outside the list: nothing
    // The window opens nothing for a plug-in row. The event carries the row's empty data (k::) and
    // the loaded template (:1).
    EXPECT_TRUE(window->opened.empty());
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_TRUE(g_heard[0].starts_with(u"A:" + Num(QuerySerial.load()) + u":-1:P:k::{"));
    EXPECT_TRUE(g_heard[0].ends_with(u":1"));  // with its template
}

TEST_F(RowEventsTest, DeletingTrashesFilesAndRemovesPluginRows) {
    // HearOpened also fits the deleted event, since both events pass an item template last.
    Subscribe(u"A", HostEventRowDeleted, HearOpened, u"A");
    Subscribe(u"B", HostEventRowDeleted, HearOpened, u"B");
    const int32_t root = testing_util::AddFileRecord(u"/", -1, kFolderType);
    const int32_t file = testing_util::AddFileRecord(u"old.txt", root, 3);
    ExtraRow row;
    row.key = u"k";
    InsertExtraRow(u"P", 1, row);
    {
        std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
        VisibleResultIds = {~0, file, 42};
    }
    // The file is listed, so it leaves the list and its path goes to the fake window's trash.
    EXPECT_EQ(DeleteResultRow(file, 3, 1), 1);
    EXPECT_EQ(window->trashed, (std::vector<std::u16string>{u"/old.txt"}));
    EXPECT_TRUE(g_heard.empty());  // files raise nothing

    // The plug-in row stays at index 0 marked removed, and both subscribers hear its deletion in
    // subscription order.
    EXPECT_EQ(DeleteResultRow(~0, 3, 1), 1);
    ExtraRow after;
    ASSERT_EQ(GetExtraRow(0, after), 1);
    EXPECT_EQ(after.removed, 1);
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_TRUE(g_heard[0].starts_with(u"A:3:-1:P:k:"));
    EXPECT_TRUE(g_heard[1].starts_with(u"B:3:-1:P:k:"));

    // A vanished file only leaves the list; an id that is not listed does nothing.
    EXPECT_EQ(DeleteResultRow(42, 3, 0), 1);
    EXPECT_EQ(DeleteResultRow(file, 3, 1), 0);
    EXPECT_EQ(window->trashed.size(), 1u);
    std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
    // All three listed ids have now been removed, leaving the list empty.
    EXPECT_TRUE(VisibleResultIds.empty());
}

}  // namespace
}  // namespace tolvane
