// The web-search plug-in's application object: every query gets a start row; opening a start or
// next-page row fetches that result page in a worker (web_search_worker.h); opening a result or
// summary row opens its link; opening the last-page row says there is nothing more.
//
// The object binds the search, settings and row-opened events of the SDK's event table to its
// handlers while it lives; it and its workers reach the host only through a NetQueryHost. Destroying it unbinds them, waits for a handler still running, stops
// its workers (aborting their transfers) and joins them, so the library can be unloaded after.
//
// Thread-safe: handlers may run on the host's query and UI threads at once; workers share
// nothing with them but the settings, which never change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/http_transfer.h"
#include "plugins/netquery/netquery_host.h"
#include "plugins/netquery/worker_group.h"
#include "sdk/plugin_events.h"
#include "sdk/plugin_protocol.h"

namespace tolvane {

struct WebSearchSettings {
    // The service's scheme and host (tests name a loopback server).
    std::u16string baseUrl;
    // Where the cookies of every request are kept (UTF-8 path).
    std::string cookieFile;
    // Opens a result's or summary's link: true when it was handed to an opener, otherwise false
    // with the reason in `error` (shown to the user in "打开失败:").
    std::function<bool(std::u16string_view link, std::u16string& error)> openLink;
    // For tests whose service is a server on this machine: the hops that may reach it, and the
    // authority (a PEM file) its HTTPS certificate is trusted through. A real service needs
    // neither.
    LoopbackUse loopback = LoopbackUse::Never;
    std::string caFile;
};

// The service of kServiceBaseUrl, the cookie file "baidu_cookie.txt" in the application-data
// folder's Tolvane folder, links opened with the desktop's browser.
WebSearchSettings DefaultWebSearchSettings();

class WebSearchPlugin {
  public:
    WebSearchPlugin(NetQueryHost& host, WebSearchSettings settings);
    ~WebSearchPlugin();
    WebSearchPlugin(const WebSearchPlugin&) = delete;
    WebSearchPlugin& operator=(const WebSearchPlugin&) = delete;

    // Adds the query's start row; 0.
    int32_t OnWebQuery(int32_t serial, const std::u16string& query);
    // Shows "===" captioned "设置事件"; 0.
    int32_t OnWebSettings();
    // Dispatches an opened row of this plug-in's mark on its key; 0.
    int32_t OnWebItemActivated(int32_t serial, const std::u16string& mark,
                               const std::u16string& key, const std::u16string& data,
                               const std::u16string& rowInfo);

    // Workers started and not yet ended.
    int32_t RunningWorkers() const { return workers_.Running(); }

  private:
    // Binds the search, settings and row-opened entries of the SDK's event table.
    void WireAppEvents();
    void StartPageWorker(int32_t serial, const std::u16string& url, int32_t page,
                         const std::u16string& rowInfo);

    NetQueryHost& host_;
    const WebSearchSettings settings_;
    WorkerGroup workers_;
    std::shared_ptr<EventReceiver> receiver_ = EventReceiver::Create(this);
};

// Registers the plug-in with the host (InitSdk with its identity and the result image as its
// icon, then every event type); the PluginInfo, or null when the SDK refused.
const PluginInfo* BuildPlugInfo(HostResolver resolver);

}  // namespace tolvane
