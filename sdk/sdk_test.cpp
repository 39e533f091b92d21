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

namespace tolvane {
namespace {

// A host that records what the SDK asks of it.
struct FakeHost {
    std::vector<std::pair<std::u16string, int32_t>> resolved;  // (mark, id) in order
    std::u16string nameWith200, descriptionWith200;
    bool offerSubscribe = true;
    std::vector<std::tuple<std::u16string, int32_t, HostEventCallback, void*>> subscriptions;
    std::u16string query;           // what 900 answers
    std::u16string queryOnSecond;   // when set, the text 900 holds at the second call
    int queryCalls = 0;
    std::vector<std::u16string> posted;  // 500 calls: title|content|user + the int flags
    std::vector<int32_t> postedFlags;
    struct Row {
        int32_t serial, append, replace, iconSize, parseHighlight;
        const uint8_t* icon;
        std::u16string mark, key, name;
    };
    std::vector<Row> rows;
    int released = 0;
};
FakeHost* g_host = nullptr;

std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"<null>");
}

extern "C" int32_t FakeSubscribe(const char16_t* mark, int32_t type, HostEventCallback callback,
                                 void* userData) {
    g_host->subscriptions.emplace_back(mark, type, callback, userData);
    return type == 99 ? 0 : 1;
}

extern "C" int32_t FakeCurrentQuery(char16_t* buffer, int32_t length) {
    ++g_host->queryCalls;
    const std::u16string& text = (g_host->queryCalls % 2 == 0 && !g_host->queryOnSecond.empty())
                                     ? g_host->queryOnSecond
                                     : g_host->query;
    const auto n = static_cast<int32_t>(text.size());
    if (length == 0) return n;
    if (length != n) return -1;
    text.copy(buffer, text.size());
    buffer[n] = u'\0';
    return n;
}

extern "C" void FakePost(int32_t inWindow, const char16_t* title, const char16_t* content,
                         int32_t type, NotificationClickCallback click, const char16_t* user,
                         int32_t closeButton, int32_t autoClose) {
    g_host->posted.push_back(Text(title) + u"|" + Text(content) + u"|" + Text(user));
    g_host->postedFlags = {inWindow, type, click == nullptr ? 0 : 1, closeButton, autoClose};
}

extern "C" int32_t FakeAddRow(int32_t serial, const char16_t* mark, const char16_t* key,
                              int32_t append, int32_t replace, const uint8_t* icon, int32_t size,
                              int32_t parseHighlight, const char16_t* name, const char16_t*,
                              const char16_t*, const char16_t*, const char16_t*,
                              const char16_t*) {
    g_host->rows.push_back(
        {serial, append, replace, size, parseHighlight, icon, Text(mark), Text(key), Text(name)});
    return 0;  // the wrappers report that the host took the call, not its answer
}

extern "C" void* FakeCompile(const void*, int32_t) {
    static int pattern;
    return &pattern;
}

extern "C" void FakeRelease(void*) {
    ++g_host->released;
}

extern "C" int32_t FakeInput(const char16_t*, const char16_t*, const char16_t*, char16_t* buffer,
                             int32_t length) {
    EXPECT_EQ(length, kPromptInputCapacity);
    std::u16string(u"entry").copy(buffer, 5);
    return 1;
}

extern "C" intptr_t FakeCallOnUiThread(UiThreadCall function, intptr_t argument) {
    return function(argument);
}

extern "C" HostFunction FakeResolver(const char16_t* mark, int32_t id, ...) {
    g_host->resolved.emplace_back(mark, id);
    if (id == 200) {
        va_list args;
        va_start(args, id);
        g_host->nameWith200 = va_arg(args, const char16_t*);
        g_host->descriptionWith200 = va_arg(args, const char16_t*);
        va_end(args);
    }
    switch (static_cast<HostApiId>(id)) {
        case HostApiId::SubscribeEvent:
            return g_host->offerSubscribe ? reinterpret_cast<HostFunction>(FakeSubscribe)
                                          : nullptr;
        case HostApiId::GetCurrentQuery: return reinterpret_cast<HostFunction>(FakeCurrentQuery);
        case HostApiId::PostNotification: return reinterpret_cast<HostFunction>(FakePost);
        case HostApiId::AddResultRow: return reinterpret_cast<HostFunction>(FakeAddRow);
        case HostApiId::CompileQuery: return reinterpret_cast<HostFunction>(FakeCompile);
        case HostApiId::ReleaseQuery: return reinterpret_cast<HostFunction>(FakeRelease);
        case HostApiId::ShowInputDialog: return reinterpret_cast<HostFunction>(FakeInput);
        case HostApiId::CallOnUiThread: return reinterpret_cast<HostFunction>(FakeCallOnUiThread);
        default: return nullptr;
    }
}

class SdkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SdkState = SdkStateData();
        g_host = &host;
    }
    void TearDown() override {
        SdkState = SdkStateData();
        g_host = nullptr;
    }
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
    EXPECT_EQ(ids, (std::vector<int32_t>{200, 201, 202, 300, 400, 402, 401, 403, 404}));
    EXPECT_EQ(host.nameWith200, u"Name");
    EXPECT_EQ(host.descriptionWith200, u"Description");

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
    EXPECT_EQ(RegisterAllSdkEvents(), 7);
    std::vector<int32_t> types;
    for (const auto& [mark, type, callback, userData] : host.subscriptions) {
        EXPECT_EQ(mark, u"{mark}");
        EXPECT_EQ(userData, &PluginEvents);
        types.push_back(type);
    }
    EXPECT_EQ(types, (std::vector<int32_t>{1, 4, 2, 3, 6, 7, 5}));
    EXPECT_EQ(std::get<2>(host.subscriptions[0]), reinterpret_cast<HostEventCallback>(ForwardSearch));
    EXPECT_EQ(RegisterSdkEvent(99, ForwardSettings), 0);  // the host refused

    host.offerSubscribe = false;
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
    host.queryOnSecond = u"abcd";
    host.queryCalls = 0;
    EXPECT_EQ(GetQueryText(), u"");
}

TEST_F(SdkTest, WrappersPassTheirFixedArguments) {
    // Before InitSdk there is no resolver: every wrapper fails quietly.
    EXPECT_EQ(ShowNotification(u"t", u"c", u"u"), 0);
    EXPECT_EQ(AddResultItem(1, u"k", 1, {}, 0, u"n", nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_FALSE(RunOnHostUiThread([] {}));

    ASSERT_NE(Init(), nullptr);
    EXPECT_EQ(ShowNotification(u"t", u"c", nullptr), 1);
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0], u"t|c|<null>");
    EXPECT_EQ(host.postedFlags, (std::vector<int32_t>{1, 2, 0, 1, 1}));

    const uint8_t icon[] = {9, 9};
    EXPECT_EQ(AddResultItem(7, u"k", 1, {}, 1, u"n", nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(UpdateResultItem(8, u"k", icon, u"m", nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    ASSERT_EQ(host.rows.size(), 2u);
    const auto& added = host.rows[0];
    EXPECT_EQ(added.mark, u"{mark}");
    EXPECT_EQ(added.serial, 7);
    EXPECT_EQ(added.append, 1);
    EXPECT_EQ(added.replace, 0);
    EXPECT_EQ(added.icon, nullptr);
    EXPECT_EQ(added.iconSize, 0);
    EXPECT_EQ(added.parseHighlight, 1);
    const auto& updated = host.rows[1];
    EXPECT_EQ(updated.append, 0);
    EXPECT_EQ(updated.replace, 1);
    EXPECT_EQ(updated.iconSize, 2);
    EXPECT_EQ(updated.parseHighlight, 0);
    EXPECT_EQ(updated.name, u"m");

    std::u16string text = u"before";
    EXPECT_TRUE(PromptInput(u"t", u"p", u"i", text));
    EXPECT_EQ(text, u"entry");

    bool ran = false;
    EXPECT_TRUE(RunOnHostUiThread([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST_F(SdkTest, MatcherHandleReleasesItsQuery) {
    ASSERT_NE(Init(), nullptr);
    {
        MatcherHandle matcher;
        ASSERT_TRUE(matcher.Compile(u"a", 0));
        ASSERT_TRUE(matcher.Compile(u"b", 0));  // the first query is released
        EXPECT_EQ(host.released, 1);
        MatcherHandle moved(std::move(matcher));
        EXPECT_EQ(matcher.pattern(), nullptr);
    }
    EXPECT_EQ(host.released, 2);
}

}  // namespace
}  // namespace tolvane
