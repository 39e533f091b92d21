/*
 * Tests the plug-in SDK against FakeHost. InitSdk is given FakeResolver, which captures the two
 * extra texts of the registration call and then lets FakeHost::Resolve record and answer each id.
 * Each test gets a fresh fixture: SetUp clears the global SdkState, the FakeHost member is already
 * current, and compile and release fakes are offered. TearDown clears SdkState again so no mark
 * carries into the next test. Assertions read what the host recorded (resolved ids, subscriptions,
 * rows, notifications, prompts) and the message boxes MessageBoxRecorder captured.
 */
#include "sdk/sdk.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "sdk/host_calls.h"
#include "sdk/matcher_handle.h"
#include "sdk/plugin_events.h"
#include "sdk/sdk_calls.h"
#include "sdk/testing/fake_host.h"

namespace tolvane {
namespace {

using plugin_testing::FakeHost;

// What the registration call (id 200) carried besides the mark and the id.
std::u16string g_nameWith200, g_descriptionWith200;

// The fake host's resolver, reading the name and description the registration call carries.
extern "C" HostFunction FakeResolver(const char16_t* mark, int32_t id, ...) {
    // Only the registration call carries more than the mark and the id, so only then are the extra
    // arguments read. Reading them for another id would read arguments that were never passed. The
    // two texts come in order: name, then description.
    if (id == 200) {
        va_list args;
        va_start(args, id);
        g_nameWith200 = va_arg(args, const char16_t*);
        g_descriptionWith200 = va_arg(args, const char16_t*);
        va_end(args);
    }
    // Delegating keeps the recording and the answers in one place; Resolve itself reads no further
    // arguments.
    return FakeHost::Resolve(mark, id);
}

// A current-query function whose text changes between the two calls of a copy.
int g_queryCalls = 0;
std::u16string g_queryOnSecond;
// Odd calls answer host.query and even calls answer g_queryOnSecond. With "abc" and "abcd", the
// first call asks with length 0 and gets 3. The second call passes length 3, but AnswerText now
// sees 4 units and answers -1, so the copy fails. Parity counts from zero, so a test resets
// g_queryCalls before offering this function.
extern "C" int32_t FakeChangingQuery(char16_t* buffer, int32_t length) {
    ++g_queryCalls;
    const std::u16string text = g_queryCalls % 2 == 0 ? g_queryOnSecond : FakeHost::Current().query;
    return plugin_testing::AnswerText(text, buffer, length);
}

int g_released = 0;
// Every compile answers the same non-null address, which is enough for a handle to hold a pattern;
// both arguments are ignored.
extern "C" void* FakeCompile(const void*, int32_t) {
    static int pattern;
    return &pattern;
}
// Counts releases so a test can tell how many compiled queries were let go.
extern "C" void FakeRelease(void*) {
    ++g_released;
}

class SdkTest : public ::testing::Test {
  protected:
    // SdkState is the SDK's global record, so each test starts from a default one. Event type 99
    // is refused so a test can observe a refused subscription.
    void SetUp() override {
        SdkState = SdkStateData();
        g_released = 0;
        host.refusedEventTypes = {99};
        host.inputEntry = u"entry";
        host.Offer(HostApiId::CompileQuery, FakeCompile);
        host.Offer(HostApiId::ReleaseQuery, FakeRelease);
    }
    void TearDown() override { SdkState = SdkStateData(); }
    // Goes through FakeResolver rather than FakeHost::Resolve so the registration texts are
    // captured. No icon is passed.
    const PluginInfo* Init(std::u16string_view mark = u"{mark}") {
        return InitSdk(FakeResolver, mark, u"Name", u"Description");
    }

    FakeHost host;
    MessageBoxRecorder boxes;
};

TEST_F(SdkTest, InitResolvesInProtocolOrderAndFillsTheRecord) {
    const uint8_t icon[] = {1, 2, 3};
    const PluginInfo* info = InitSdk(FakeResolver, u"{mark}", u"Name", u"Description", icon);
    ASSERT_NE(info, nullptr);

    std::vector<int32_t> ids;
    for (const auto& [mark, id] : host.resolved) {
        EXPECT_EQ(mark, u"{mark}");
        ids.push_back(id);
    }
    // InitSdk must resolve in exactly this order, which is not ascending: 402 comes before 401.
    EXPECT_EQ(ids, (std::vector<int32_t>{200, 201, 202, 300, 400, 402, 401, 403, 404}));
    EXPECT_EQ(g_nameWith200, u"Name");
    EXPECT_EQ(g_descriptionWith200, u"Description");

    EXPECT_EQ(info->SDK版本, 1.0);
    EXPECT_EQ(std::u16string(info->插件名称), u"Name");
    EXPECT_EQ(std::u16string(info->简介), u"Description");
    EXPECT_EQ(std::u16string(info->插件唯一标记), u"{mark}");
    ASSERT_EQ(info->图标大小, 3);
    EXPECT_EQ(info->图标[2], 3);
    EXPECT_EQ(info->reserved, 0);
    EXPECT_EQ(boxes.Count(), 0u);

    // A second call without an icon keeps the one given before.
    info = Init(u"{other}");
    EXPECT_EQ(std::u16string(info->插件唯一标记), u"{other}");
    EXPECT_EQ(info->图标大小, 3);
}

TEST_F(SdkTest, AnEmptyMarkStoresNothingSoRegisteringComplains) {
    SdkState.title = u"Plug";
    // An empty mark makes InitSdk resolve nothing and show an error captioned with the name it was
    // given. The later registration finds no initialized SDK and shows a box captioned with the
    // title set in SdkState beforehand.
    EXPECT_EQ(Init(u""), nullptr);
    EXPECT_TRUE(host.resolved.empty());
    EXPECT_EQ(RegisterSdkEvent(HostEventSearch, ForwardSearch), 0);

    const auto requests = boxes.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, u"唯一标记不能为空!");
    EXPECT_EQ(requests[0].caption, u"Name");
    EXPECT_EQ(requests[0].icon, MessageIcon::Error);
    EXPECT_EQ(requests[1].text, u"注册事件之前,必须先初始化SDK!");
    EXPECT_EQ(requests[1].caption, u"Plug");
    EXPECT_TRUE(host.subscriptions.empty());
}

TEST_F(SdkTest, RegisteringSubscribesWithTheMarkAndTheEventTable) {
    ASSERT_NE(Init(), nullptr);
    // Seven events are subscribed in the table's order, not by type number. Each carries the mark
    // and &PluginEvents as the user data the host hands back.
    EXPECT_EQ(RegisterAllSdkEvents(), 7);
    std::vector<int32_t> types;
    for (const plugin_testing::Subscription& subscription : host.subscriptions) {
        EXPECT_EQ(subscription.mark, u"{mark}");
        EXPECT_EQ(subscription.userData, &PluginEvents);
        types.push_back(subscription.type);
    }
    EXPECT_EQ(types, (std::vector<int32_t>{1, 4, 2, 3, 6, 7, 5}));
    EXPECT_EQ(host.subscriptions[0].callback, reinterpret_cast<HostEventCallback>(ForwardSearch));
    EXPECT_EQ(RegisterSdkEvent(99, ForwardSettings), 0);  // the host refused

    // Withholding makes the resolver answer null for SubscribeEvent, so InitSdk still succeeds.
    // Registration then has no function to call and shows a text that differs from the
    // uninitialized case by its trailing dashes.
    host.Withhold(HostApiId::SubscribeEvent);
    ASSERT_NE(Init(), nullptr);
    EXPECT_EQ(RegisterSdkEvent(HostEventSearch, ForwardSearch), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, u"注册事件之前,必须先初始化SDK!  ---");
}

TEST_F(SdkTest, QueryTextIsEmptyWhenEmptyOrChangedBetweenTheTwoCalls) {
    ASSERT_NE(Init(), nullptr);
    host.query = u"abc";
    EXPECT_EQ(GetQueryText(), u"abc");
    host.query = u"";
    EXPECT_EQ(GetQueryText(), u"");
    host.query = u"abc";
    g_queryOnSecond = u"abcd";
    g_queryCalls = 0;
    host.Offer(HostApiId::GetCurrentQuery, FakeChangingQuery);
    // The length and copy calls disagree here (see FakeChangingQuery), so GetQueryText returns
    // empty rather than a partial text.
    EXPECT_EQ(GetQueryText(), u"");
}

TEST_F(SdkTest, WrappersPassTheirFixedArguments) {
    // Before InitSdk there is no resolver: every wrapper fails quietly.
    EXPECT_EQ(ShowNotification(u"t", u"c", u"u"), 0);
    EXPECT_EQ(AddResultItem(1, u"k", 1, {}, 0, u"n", nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_FALSE(RunOnHostUiThread([] {}));

    ASSERT_NE(Init(), nullptr);
    // A null user text reaches the host as null, which Joined shows as "<null>". The wrapper fixes
    // in-window 1, message type 2, close button 1 and auto-close 1, and passes no click callback.
    EXPECT_EQ(ShowNotification(u"t", u"c", nullptr), 1);
    ASSERT_EQ(host.notifications.size(), 1u);
    const plugin_testing::NotificationCall& posted = host.notifications[0];
    EXPECT_EQ(posted.Joined(), u"t|c|<null>");
    EXPECT_EQ((std::vector<int32_t>{posted.inWindow, posted.messageType, posted.clickable ? 1 : 0,
                                    posted.closeButton, posted.autoClose}),
              (std::vector<int32_t>{1, 2, 0, 1, 1}));

    // The host refuses these rows: the wrappers report that it took the call, not its answer.
    host.currentSerial = 1;
    const uint8_t icon[] = {9, 9};
    // Serials 7 and 8 differ from currentSerial 1, so RecordRow answers 0 for both rows, yet each
    // wrapper returns 1.
    EXPECT_EQ(AddResultItem(7, u"k", 1, {}, 1, u"n", nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(UpdateResultItem(8, u"k", icon, u"m", nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    ASSERT_EQ(host.rows.size(), 2u);
    // AddResultItem passes a null icon of size 0 with replace 0. UpdateResultItem passes replace
    // 1, append 0 and parse-highlight 0, which the fake records as an Update.
    const auto& added = host.rows[0];
    EXPECT_EQ(added.mark, u"{mark}");
    EXPECT_EQ(added.serial, 7);
    EXPECT_EQ(added.append, 1);
    EXPECT_EQ(added.replace, 0);
    EXPECT_TRUE(added.iconNull);
    EXPECT_EQ(added.iconSize, 0);
    EXPECT_EQ(added.parseHighlight, 1);
    const auto& updated = host.rows[1];
    EXPECT_EQ(updated.append, 0);
    EXPECT_EQ(updated.replace, 1);
    EXPECT_EQ(updated.iconSize, 2);
    EXPECT_EQ(updated.parseHighlight, 0);
    EXPECT_EQ(updated.name, u"m");

    std::u16string text = u"before";
    // The confirmed fake dialog overwrites the previous text with inputEntry and records the
    // buffer capacity the wrapper offered.
    EXPECT_TRUE(PromptInput(u"t", u"p", u"i", text));
    EXPECT_EQ(text, u"entry");
    EXPECT_EQ(host.promptCapacities, std::vector<int32_t>{kPromptInputCapacity});

    bool ran = false;
    // The fake CallOnUiThread runs the call on the calling thread before returning, so ran is
    // already true.
    EXPECT_TRUE(RunOnHostUiThread([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST_F(SdkTest, MatcherHandleReleasesItsQuery) {
    ASSERT_NE(Init(), nullptr);
    {
        MatcherHandle matcher;
        // FakeCompile was offered in SetUp, so each Compile gets a non-null pattern.
        ASSERT_TRUE(matcher.Compile(u"a", 0));
        ASSERT_TRUE(matcher.Compile(u"b", 0));  // the first query is released
        EXPECT_EQ(g_released, 1);
        // Moving leaves the source with no pattern, so at scope end only the moved-to handle
        // releases. That brings the count to two, not three.
        MatcherHandle moved(std::move(matcher));
        EXPECT_EQ(matcher.pattern(), nullptr);
    }
    EXPECT_EQ(g_released, 2);
}

}  // namespace
}  // namespace tolvane
