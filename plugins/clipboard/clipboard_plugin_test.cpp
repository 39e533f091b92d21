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

namespace tolvane::clipboard {
namespace {

using ::testing::ElementsAre;

constexpr char16_t kMark[] = u"0AD34732-90D1-44BF-2E20-D1DF6CFE642E";

struct Row {
    int32_t serial;
    std::u16string key;
    std::u16string name;
    std::u16string directory;
};

struct HostRecord {
    std::mutex lock;
    std::vector<int32_t> subscribed;
    std::vector<std::u16string> marks;
    std::map<int32_t, std::pair<HostEventCallback, void*>> callbacks;
    std::vector<Row> rows;
    std::vector<int32_t> clears;
    std::vector<std::u16string> notifications;
    int pastes = 0;
    QObject* window = nullptr;
};
HostRecord g_host;

std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

extern "C" int32_t FakeAddRow(int32_t serial, const char16_t* mark, const char16_t* key, int32_t,
                              int32_t, const uint8_t*, int32_t, int32_t, const char16_t* name,
                              const char16_t* directory, const char16_t*, const char16_t*,
                              const char16_t*, const char16_t*) {
    std::lock_guard<std::mutex> hold(g_host.lock);
    if (Text(mark) == kMark) g_host.rows.push_back({serial, Text(key), Text(name), Text(directory)});
    return 1;
}

extern "C" int32_t FakeClearResults(int32_t serial) {
    std::lock_guard<std::mutex> hold(g_host.lock);
    g_host.clears.push_back(serial);
    g_host.rows.clear();
    return 1;
}

extern "C" intptr_t FakeGetUiHandle(int32_t part, int32_t wantKitHandle) {
    return part == 1 && wantKitHandle != 0 ? reinterpret_cast<intptr_t>(g_host.window) : 0;
}

extern "C" int32_t FakeSubscribe(const char16_t* mark, int32_t type, HostEventCallback callback,
                                 void* userData) {
    std::lock_guard<std::mutex> hold(g_host.lock);
    g_host.subscribed.push_back(type);
    g_host.marks.push_back(Text(mark));
    g_host.callbacks[type] = {callback, userData};
    return 1;
}

extern "C" void* FakeCompileQuery(const void* text, int32_t) {
    return new std::u16string(static_cast<const char16_t*>(text));
}

extern "C" void FakeReleaseQuery(void* pattern) { delete static_cast<std::u16string*>(pattern); }

extern "C" int32_t FakeMatchQuery(void* pattern, const void* subject, int32_t, int32_t, int32_t,
                                  int32_t, int32_t, int32_t, int32_t, int32_t) {
    const std::u16string& query = *static_cast<std::u16string*>(pattern);
    return Text(static_cast<const char16_t*>(subject)).find(query) != std::u16string::npos ? 0 : -1;
}

extern "C" void FakePostNotification(int32_t, const char16_t* title, const char16_t*, int32_t,
                                     NotificationClickCallback, const char16_t*, int32_t, int32_t) {
    std::lock_guard<std::mutex> hold(g_host.lock);
    g_host.notifications.push_back(Text(title));
}

// The host runs the work on its UI thread and waits for it.
extern "C" intptr_t FakeCallOnUiThread(UiThreadCall function, intptr_t argument) {
    intptr_t result = 0;
    TestUiThread::Current()->Run([&] { result = function(argument); });
    return result;
}

extern "C" int32_t FakeActivateSourceWindow() { return 1; }

extern "C" int32_t FakePasteIntoSource(int32_t) {
    std::lock_guard<std::mutex> hold(g_host.lock);
    ++g_host.pastes;
    return 1;
}

extern "C" HostFunction FakeResolver(const char16_t*, int32_t id, ...) {
    switch (id) {
        case 0: return reinterpret_cast<HostFunction>(FakeClearResults);
        case 1: return reinterpret_cast<HostFunction>(FakeAddRow);
        case 100: return reinterpret_cast<HostFunction>(FakeGetUiHandle);
        case 300: return reinterpret_cast<HostFunction>(FakeSubscribe);
        case 400: return reinterpret_cast<HostFunction>(FakeCompileQuery);
        case 401: return reinterpret_cast<HostFunction>(FakeReleaseQuery);
        case 402: return reinterpret_cast<HostFunction>(FakeMatchQuery);
        case 500: return reinterpret_cast<HostFunction>(FakePostNotification);
        case 503: return reinterpret_cast<HostFunction>(FakeCallOnUiThread);
        case 806: return reinterpret_cast<HostFunction>(FakePasteIntoSource);
        case 807: return reinterpret_cast<HostFunction>(FakeActivateSourceWindow);
        default: return nullptr;
    }
}

class ClipboardPluginTest : public ::testing::Test {
  protected:
    template <class Callback>
    Callback Event(int32_t type) {
        std::lock_guard<std::mutex> hold(g_host.lock);
        return reinterpret_cast<Callback>(g_host.callbacks.at(type).first);
    }
    void* UserData(int32_t type) {
        std::lock_guard<std::mutex> hold(g_host.lock);
        return g_host.callbacks.at(type).second;
    }
    // A search for the text; the rows the plug-in answered with.
    std::vector<Row> Search(int32_t serial, const char16_t* text) {
        {
            std::lock_guard<std::mutex> hold(g_host.lock);
            g_host.rows.clear();
        }
        Event<HostEventSearchCallback>(HostEventSearch)(UserData(HostEventSearch), serial, text);
        return Rows();
    }
    std::vector<Row> Rows() {
        std::lock_guard<std::mutex> hold(g_host.lock);
        return g_host.rows;
    }
    void Open(int32_t serial, const std::u16string& mark, const std::u16string& key) {
        Event<HostEventRowOpenedCallback>(HostEventRowOpened)(UserData(HostEventRowOpened), serial,
                                                              -1, mark.c_str(), key.c_str(), u"",
                                                              u"{}", nullptr);
    }
};

TEST_F(ClipboardPluginTest, RecordsCopiesAndPastesThemBack) {
    int argc = 1;
    char name[] = "clipboard_plugin_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    TestUiThread ui;
    QObject window;
    g_host.window = &window;

    void* library = dlopen(CLIPBOARD_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getInfo = reinterpret_cast<GetPlugInfoFunction>(dlsym(library, "GetPlugInfo"));
    ASSERT_NE(getInfo, nullptr);
    const PluginInfo* info = getInfo(FakeResolver);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::u16string(info->插件名称), u"剪贴板记录");
    EXPECT_EQ(std::u16string(info->简介), u"提供剪贴板记录..");
    EXPECT_EQ(std::u16string(info->插件唯一标记), kMark);
    const ByteBuffer icon = PluginIconPng();
    EXPECT_FALSE(icon.empty());  // the icon theme is installed with the program
    EXPECT_FALSE(BackRowPng().empty());
    for (const ByteBuffer& rowIcon : LoadRecordRowIcons()) EXPECT_FALSE(rowIcon.empty());
    EXPECT_EQ(ByteBuffer(info->图标, info->图标 + info->图标大小), icon);
    EXPECT_THAT(g_host.subscribed, ElementsAre(1, 4, 2, 3, 6, 7, 5));
    for (const std::u16string& mark : g_host.marks) EXPECT_EQ(mark, kMark);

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
        std::lock_guard<std::mutex> hold(g_host.lock);
        return g_host.pastes == 1;
    }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello from a copy"));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(
        QStringLiteral("ExcludeClipboardContentFromMonitorProcessing")));

    // Deleting a record row deletes the record; the paste made no record of its own.
    Event<HostEventRowDeletedCallback>(HostEventRowDeleted)(
        UserData(HostEventRowDeleted), 3, -2, kMark, rows[1].key.c_str(), u"", u"{}", nullptr);
    EXPECT_EQ(Search(4, u"hello")[0].directory, u"搜索到 0 条收藏, 1 条记录!");
    {
        std::lock_guard<std::mutex> hold(g_host.lock);
        EXPECT_TRUE(g_host.notifications.empty());
    }

    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
}  // namespace tolvane::clipboard
