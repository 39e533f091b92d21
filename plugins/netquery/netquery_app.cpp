/*
 * Builds the web-search plug-in: its default settings, the binding of three SDK events to its
 * handlers, and the dispatch of opened rows on their key. A query adds one start row whose data
 * holds the search URL and page 1. Opening a next-page row merges that data and the row info into
 * a request table that a worker of the group fetches. Opening a result or summary row hands its
 * URL to the settings' opener, and opening the last-page row shows a warning. Teardown unbinds
 * first, then tears down the receiver, then stops and joins the workers.
 */
#include "plugins/netquery/netquery_app.h"

#include "platform/message_box.h"
#include "platform/paths.h"
#include "plugins/netquery/open_with_shell.h"
#include "plugins/netquery/row_images.h"
#include "plugins/netquery/web_rows.h"
#include "plugins/netquery/web_search_worker.h"
#include "sdk/sdk.h"

namespace tolvane {

WebSearchSettings DefaultWebSearchSettings() {
    WebSearchSettings settings;
    // The loopback use and CA file keep their defaults, Never and empty.
    settings.baseUrl = kServiceBaseUrl;
    settings.cookieFile = AppDataFolder() + "/Tolvane/baidu_cookie.txt";
    settings.openLink = OpenWithShell;
    return settings;
}

// receiver_ is a member initializer, so it exists before the body runs and WireAppEvents binds to
// a live receiver.
WebSearchPlugin::WebSearchPlugin(NetQueryHost& host, WebSearchSettings settings)
    : host_(host), settings_(std::move(settings)) {
    WireAppEvents();
}

WebSearchPlugin::~WebSearchPlugin() {
    // A null receiver with an empty function clears each entry, so the host can no longer reach
    // this object through it.
    PluginEvents.search.Bind(nullptr, {});
    PluginEvents.settings.Bind(nullptr, {});
    PluginEvents.rowOpened.Bind(nullptr, {});
    // No handler runs after this, so no worker starts after the group stops.
    receiver_->TearDown();
    workers_.StopAndJoin();
}

// The capture-free lambdas turn self back into WebSearchPlugin*, which relies on self being the
// this given to EventReceiver::Create.
void WebSearchPlugin::WireAppEvents() {
    PluginEvents.search.Bind(receiver_, [](void* self, void*, int32_t, int32_t serial,
                                           const std::u16string& query) {
        return static_cast<WebSearchPlugin*>(self)->OnWebQuery(serial, query);
    });
    PluginEvents.settings.Bind(receiver_, [](void* self, void*, int32_t) {
        return static_cast<WebSearchPlugin*>(self)->OnWebSettings();
    });
    PluginEvents.rowOpened.Bind(
        receiver_, [](void* self, void*, int32_t, int32_t serial, int32_t /*id*/,
                      const std::u16string& mark, const std::u16string& key,
                      const std::u16string& data, const std::u16string& rowInfo,
                      void* /*itemTemplate*/) {
            return static_cast<WebSearchPlugin*>(self)->OnWebItemActivated(serial, mark, key,
                                                                           data, rowInfo);
        });
}

int32_t WebSearchPlugin::OnWebQuery(int32_t serial, const std::u16string& query) {
    // For example, the query "rust lang 中文" gives the URL
    // ".../s?wd=rust%20lang%20%E4%B8%AD%E6%96%87", stored with page 1.
    const std::u16string data = WebRowData(SearchUrl(settings_.baseUrl, query), 1);
    // The key kNextPageKey makes opening this row go to StartPageWorker. The highlight is 0, and
    // the strings fill name, directory, size and time in that order.
    host_.AddResultRow(serial, kNextPageKey, ImageResult(), 0, query.c_str(), u"双击触发搜索...",
                       u"", kWebSearchName, data.c_str());
    return 0;
}

int32_t WebSearchPlugin::OnWebSettings() {
    ShowMessageBox(u"设置事件", u"===", MessageIcon::None, MessageButtons::Ok);
    return 0;
}

int32_t WebSearchPlugin::OnWebItemActivated(int32_t serial, const std::u16string& mark,
                                            const std::u16string& key,
                                            const std::u16string& data,
                                            const std::u16string& rowInfo) {
    // Rows of other marks are ignored, and like every path here this one returns 0.
    if (mark != kWebSearchMark) return 0;
    // Data that is no JSON object leaves the URL empty and the page 0: a worker started from it
    // fails its request and says so in the row.
    KeyValueTable rowData;
    rowData.ParseText(data);
    const std::u16string url = rowData.GetText(u"url");
    // A row without the page key lists page 0. The tests open WebRowData(url, {}) and see page=0
    // on its result rows.
    const int32_t page = rowData.HasKey(u"当前页数") ? rowData.GetInt(u"当前页数") : 0;

    // Keys must match exactly, so a key with a trailing space matches no branch and nothing
    // happens.
    if (key == kNextPageKey) {
        StartPageWorker(serial, url, page, rowInfo);
    } else if (key == kResultKey || key == kSummaryKey) {
        // Told as a file row's failed open is.
        std::u16string error;
        // With no opener set, nothing is opened and no box appears. An empty URL is still passed
        // on as it is.
        if (settings_.openLink && !settings_.openLink(url, error))
            ShowMessageBox(u"打开失败:", error);
    } else if (key == kLastPageKey) {
        ShowMessageBox(u"信息:", u"已经是最后一页啦,不要找了!", MessageIcon::Warning);
    }
    return 0;
}

void WebSearchPlugin::StartPageWorker(int32_t serial, const std::u16string& url, int32_t page,
                                      const std::u16string& rowInfo) {
    // The request is moved into the task, so the worker thread alone owns it.
    auto request = KeyValueTable::Create();
    // Row info that does not parse starts no worker. The tests see exactly one Information box and
    // no row calls.
    if (!request->ParseText(rowInfo)) {
        ShowMessageBox(u"信息:", u"加载配置信息失败!", MessageIcon::Information);
        return;
    }
    // The serial and the host's current query text travel with the request, beside the URL and
    // page taken from the row data.
    request->SetInt(u"搜索指纹", serial);
    request->SetText(u"表达式", host_.QueryText());
    request->SetText(u"url", url);
    request->SetInt(u"当前页数", page);

    // The settings are copied into the context, which leaves stopping null until the task runs.
    WorkerContext context{&host_, settings_.baseUrl, settings_.cookieFile, nullptr,
                          settings_.loopback, settings_.caFile};
    const bool started = workers_.Start(
        [request = std::move(request), context](const std::atomic<bool>& stopping) mutable {
            context.stopping = &stopping;
            WebSearchWorker(*request, context);
        });
    if (!started) ShowMessageBox(u"信息:", u"创建线程失败!", MessageIcon::Information);
}

// The returned info may be null, yet the events are registered in either case.
const PluginInfo* BuildPlugInfo(HostResolver resolver) {
    const PluginInfo* info =
        InitSdk(resolver, kWebSearchMark, kWebSearchName, kWebSearchDescription, ImageResult());
    // The subscriptions are made whatever InitSdk answered: the SDK reports a refusal itself.
    RegisterAllSdkEvents();
    return info;
}

}  // namespace tolvane
