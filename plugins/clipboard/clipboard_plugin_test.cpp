// Loads the built plug-in library the way the host does, with a host of our own behind the
// resolver, and uses it as the host would: copies on the (in-process) clipboard, searches, row
// events and a paste.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/clipboard/clip_icons.h"
#include "plugins/clipboard/test_support.h"
#include "sdk/plugin_protocol.h"
#include "sdk/testing/fake_host.h"

namespace tolvane::clipboard {
namespace {

using ::testing::ElementsAre;

constexpr char16_t kMark[] = u"0AD34732-90D1-44BF-2E20-D1DF6CFE642E";

using plugin_testing::FakeHost;

struct Row {
    int32_t serial;
    std::u16string key;
    std::u16string name;
    std::u16string directory;
};

// The host's side the shared fake leaves to each test: clearing the rows, the main window, the
// query matcher, the UI thread and the source window.
QObject* g_window = nullptr;

extern "C" int32_t FakeClearResults(int32_t) {
    FakeHost& host = FakeHost::Current();
    std::lock_guard<std::mutex> hold(host.lock);
    host.rows.clear();
    return 1;
}

extern "C" intptr_t FakeGetUiHandle(int32_t part, int32_t wantKitHandle) {
    return part == 1 && wantKitHandle != 0 ? reinterpret_cast<intptr_t>(g_window) : 0;
}

extern "C" void* FakeCompileQuery(const void* text, int32_t) {
    return new std::u16string(static_cast<const char16_t*>(text));
}

extern "C" void FakeReleaseQuery(void* pattern) { delete static_cast<std::u16string*>(pattern); }

extern "C" int32_t FakeMatchQuery(void* pattern, const void* subject, int32_t, int32_t, int32_t,
                                  int32_t, int32_t, int32_t, int32_t, int32_t) {
    const std::u16string& query = *static_cast<std::u16string*>(pattern);
    const auto* text = static_cast<const char16_t*>(subject);
    return text != nullptr && std::u16string(text).find(query) != std::u16string::npos ? 0 : -1;
}

// The host runs the work on its UI thread and waits for it.
extern "C" intptr_t FakeCallOnUiThread(UiThreadCall function, intptr_t argument) {
    intptr_t result = 0;
    TestUiThread::Current()->Run([&] { result = function(argument); });
    return result;
}

extern "C" int32_t FakeActivateSourceWindow() { return 1; }

class ClipboardPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_.KeepOnly({HostApiId::AddResultRow, HostApiId::SubscribeEvent,
                        HostApiId::PostNotification, HostApiId::PasteIntoSource});
        host_.Offer(HostApiId::ClearResults, FakeClearResults);
        host_.Offer(HostApiId::GetUiHandle, FakeGetUiHandle);
        host_.Offer(HostApiId::CompileQuery, FakeCompileQuery);
        host_.Offer(HostApiId::ReleaseQuery, FakeReleaseQuery);
        host_.Offer(HostApiId::MatchQuery, FakeMatchQuery);
        host_.Offer(HostApiId::CallOnUiThread, FakeCallOnUiThread);
        host_.Offer(HostApiId::ActivateSourceWindow, FakeActivateSourceWindow);
    }

    // The last subscription of the event type.
    plugin_testing::Subscription Subscribed(int32_t type) {
        const std::vector<plugin_testing::Subscription> subscriptions = host_.Subscriptions();
        for (auto it = subscriptions.rbegin(); it != subscriptions.rend(); ++it) {
            if (it->type == type) return *it;
        }
        ADD_FAILURE() << "no subscription of type " << type;
        return {};
    }
    template <class Callback>
    Callback Event(int32_t type) {
        return reinterpret_cast<Callback>(Subscribed(type).callback);
    }
    void* UserData(int32_t type) { return Subscribed(type).userData; }
    // A search for the text; the rows the plug-in answered with.
    std::vector<Row> Search(int32_t serial, const char16_t* text) {
        {
            std::lock_guard<std::mutex> hold(host_.lock);
            host_.rows.clear();
        }
        Event<HostEventSearchCallback>(HostEventSearch)(UserData(HostEventSearch), serial, text);
        return Rows();
    }
    // The rows of the plug-in's mark, null texts read as empty ones.
    std::vector<Row> Rows() {
        std::vector<Row> rows;
        for (const plugin_testing::ResultRowCall& call : host_.Rows()) {
            if (call.kind == plugin_testing::ResultRowCall::Remove || call.mark != kMark) continue;
            rows.push_back({call.serial, call.key.value_or(u""), call.name.value_or(u""),
                            call.directory.value_or(u"")});
        }
        return rows;
    }
    void Open(int32_t serial, const std::u16string& mark, const std::u16string& key) {
        host_.OpenRow(serial, -1, mark, key);
    }

    FakeHost host_;
};

TEST_F(ClipboardPluginTest, RecordsCopiesAndPastesThemBack) {
    int argc = 1;
    char name[] = "clipboard_plugin_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    TestUiThread ui;
    QObject window;
    g_window = &window;

    void* library = dlopen(CLIPBOARD_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getInfo = reinterpret_cast<GetPlugInfoFunction>(dlsym(library, "GetPlugInfo"));
    ASSERT_NE(getInfo, nullptr);
    const PluginInfo* info = getInfo(FakeHost::Resolve);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::u16string(info->插件名称), u"剪贴板记录");
    EXPECT_EQ(std::u16string(info->简介), u"提供剪贴板记录..");
    EXPECT_EQ(std::u16string(info->插件唯一标记), kMark);
    const ByteBuffer icon = PluginIconPng();
    EXPECT_FALSE(icon.empty());  // the icon theme is installed with the program
    EXPECT_FALSE(BackRowPng().empty());
    for (const ByteBuffer& rowIcon : LoadRecordRowIcons()) EXPECT_FALSE(rowIcon.empty());
    EXPECT_EQ(ByteBuffer(info->图标, info->图标 + info->图标大小), icon);
    EXPECT_THAT(host_.SubscribedTypes(), ElementsAre(1, 4, 2, 3, 6, 7, 5));
    for (const plugin_testing::Subscription& subscription : host_.Subscriptions())
        EXPECT_EQ(subscription.mark, kMark);

    // A copy is recorded and found by a search.
    QGuiApplication::clipboard()->setText(QStringLiteral("hello from a copy"));
    ASSERT_TRUE(WaitUntil([&] { return !Search(1, u"hello").empty(); }));
    EXPECT_EQ(Search(2, u"hello")[0].directory, u"搜索到 0 条收藏, 1 条记录!");

    // Row selection and the context menu change nothing.
    Event<HostEventRowSelectedCallback>(HostEventRowSelected)(UserData(HostEventRowSelected), 2,
                                                              -1, kMark, u"展开", u"", u"{}");
    int menu = 0;
    Event<HostEventContextMenuCallback>(HostEventContextMenu)(UserData(HostEventContextMenu), 2,
                                                              &menu);
    EXPECT_EQ(Rows().size(), 1u);

    // Copies marked as ours or as a password manager's are never recorded.
    auto marked = std::make_unique<QMimeData>();
    marked->setText(QStringLiteral("hello marked"));
    marked->setData(QStringLiteral("ExcludeClipboardContentFromMonitorProcessing"), "x");
    QGuiApplication::clipboard()->setMimeData(marked.release());
    auto secret = std::make_unique<QMimeData>();
    secret->setText(QStringLiteral("hello secret"));
    secret->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    QGuiApplication::clipboard()->setMimeData(secret.release());
    QGuiApplication::clipboard()->setText(QStringLiteral("hello again"));
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<Row> rows = Search(3, u"hello");
        return !rows.empty() && rows[0].directory == u"搜索到 0 条收藏, 2 条记录!";
    }));

    // Expanding lists the records; opening one pastes it.
    Open(3, kMark, u"展开");
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].key, u"返回上一页");
    EXPECT_EQ(rows[2].name, u"hello from a copy");
    Open(3, kMark, rows[2].key);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(host_.lock);
        return host_.pastes.size() == 1;
    }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello from a copy"));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(
        QStringLiteral("ExcludeClipboardContentFromMonitorProcessing")));

    // Deleting a record row deletes the record; the paste made no record of its own.
    Event<HostEventRowDeletedCallback>(HostEventRowDeleted)(
        UserData(HostEventRowDeleted), 3, -2, kMark, rows[1].key.c_str(), u"", u"{}", nullptr);
    EXPECT_EQ(Search(4, u"hello")[0].directory, u"搜索到 0 条收藏, 1 条记录!");
    {
        std::lock_guard<std::mutex> hold(host_.lock);
        EXPECT_TRUE(host_.notifications.empty());
    }

    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
}  // namespace tolvane::clipboard
