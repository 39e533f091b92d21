// The web search's page worker: fetches one result page for an opened "<下一页>" row and shows
// the outcome as rows of the search that opened it. While the request runs and after it failed,
// the opened row is rewritten in place (a failed row keeps its request, so opening it again
// retries); a page with results adds a summary row, one row per result and a next-page or
// last-page row, and the opened row goes.
//
// Thread-safe: each worker has its own client, parse and tables; workers share only the host
// (a NetQueryHost, safe from any thread) and the cookie file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/http_transfer.h"
#include "plugins/netquery/netquery_host.h"
#include "plugins/netquery/result_page.h"
#include "util/key_value_document.h"

namespace tolvane {

// The twelve request header lines every page request sends, each ending in CR LF.
extern const std::u16string_view kRequestHeaderBlock;

struct WorkerContext {
    NetQueryHost* host = nullptr;  // where the rows go
    std::u16string baseUrl;  // the service: result links and the next page stay on its host
    std::string cookieFile;  // UTF-8 path; its folder is made (0700) when missing; empty: none
    // Set when the plug-in unloads: the running transfer is aborted within about a second and
    // the worker ends without touching another row.
    const std::atomic<bool>* stopping = nullptr;
    // Tests only: the hops that may reach a server on this machine, and the authority its HTTPS
    // certificate is trusted through (see WebSearchSettings).
    LoopbackUse loopback = LoopbackUse::Never;
    std::string caFile;
};

// The worker's body. The request holds 搜索指纹 (the serial every host call carries), url,
// 当前页数 and 表达式 (read by nothing), beside the opened row's row-info keys.
void WebSearchWorker(const KeyValueTable& request, const WorkerContext& context);

// The URL the next-page row fetches: empty when the job has no next-page href; otherwise the
// href resolved against the base, and moved onto the base's scheme and host when it points
// anywhere else (its path and query kept); empty when it is no usable URL at all.
std::u16string NextPageUrl(const SearchJob& job, std::u16string_view baseUrl);

}  // namespace tolvane
