/*
 * Runs one result-page request for an opened next-page row. WebSearchWorker reads serial, page and
 * url from the request, shows the row as loading, sets up an HttpClient (headers, cookie file,
 * loopback use, CA file) and sends the request. A failed send or parse rewrites the row as failed
 * and keeps its request in the row's data. A parsed page goes to ListPage, which adds the summary,
 * result and paging rows and removes the opened row. The stopping flag is polled by the transfer
 * callbacks, between the worker's steps and once per result row.
 */
#include "plugins/netquery/web_search_worker.h"

#include <sys/stat.h>

#include <climits>

#include "platform/paths.h"
#include "plugins/netquery/http_client.h"
#include "plugins/netquery/row_images.h"
#include "plugins/netquery/url.h"
#include "plugins/netquery/web_rows.h"
#include "util/number_text.h"

namespace tolvane {

const std::u16string_view kRequestHeaderBlock =
    u"Connection: keep-alive\r\n"
    u"sec-ch-ua: \"Chromium\";v=\"110\", \"Not A(Brand\";v=\"24\", \"Microsoft Edge\";v=\"110\"\r\n"
    u"is_xhr: 1\r\n"
    u"sec-ch-ua-mobile: ?0\r\n"
    u"User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
    u"Gecko) Chrome/110.0.0.0 Safari/537.36 Edg/110.0.1587.41\r\n"
    u"Accept: */*\r\n"
    u"X-Requested-With: XMLHttpRequest\r\n"
    u"sec-ch-ua-platform: \"Windows\"\r\n"
    u"Sec-Fetch-Site: same-origin\r\n"
    u"Sec-Fetch-Mode: cors\r\n"
    u"Sec-Fetch-Dest: empty\r\n"
    u"Accept-Language: zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6\r\n";

namespace {

constexpr char16_t kNetworkSearch[] = u"网络资源搜索";

// Cookies are secrets: the folder that holds them is its owner's alone (made so when it was made
// earlier with a wider mode), and the file is readable by its owner only (see SetCookieFile).
void PrepareCookieFile(HttpClient& client, const std::string& path) {
    // An empty path means no cookie file: the client is left without one.
    if (path.empty()) return;
    // A path without "/" has no folder part, so only the cookie file is set.
    if (path.find('/') != std::string::npos) {
        const std::string folder = FolderOf(path);
        struct stat info {};
        // The root folder is never re-moded. Otherwise the mode is tightened only when MakeFolders
        // reports success, stat works and the permission bits are anything but exactly 0700.
        if (folder != "/" && MakeFolders(folder) && ::stat(folder.c_str(), &info) == 0 &&
            (info.st_mode & 07777) != 0700)
            ::chmod(folder.c_str(), 0700);
    }
    client.Transfer().SetCookieFile(path);
}

// The rows of a listed page, in the order they appear: summary, results, next or last page.
void ListPage(int32_t serial, int32_t page, const std::u16string& requestedUrl,
              const SearchJob& job, const WorkerContext& context) {
    const int64_t count = job.results.Count();
    const std::u16string summaryName = u"第{" + DecimalText(page) + u"}页";
    const std::u16string summaryText = u"一共{" + DecimalText(count) + u"}个搜索结果...";
    NetQueryHost& host = *context.host;
    // Passing no page leaves 当前页数 out of the summary row's data, so that data holds only the
    // requested URL.
    host.AddResultRow(serial, kSummaryKey, ImageSummary(), 1, summaryName.c_str(),
                      summaryText.c_str(), kNetworkSearch, u"",
                      WebRowData(requestedUrl, {}).c_str());

    for (int32_t i = 0; i < count; ++i) {
        // On unload the listing stops partway: rows already added stay, the opened row is not
        // removed and no paging row is added.
        if (context.stopping->load()) return;
        const std::u16string title = job.results.GetText(i, u"标题");
        const std::u16string description = job.results.GetText(i, u"描述");
        const std::u16string domain = job.results.GetText(i, u"域名");
        const std::u16string data = WebRowData(job.results.GetText(i, u"链接"), page);
        host.AddResultRow(serial, kResultKey, ImageResult(), 1, title.c_str(), description.c_str(),
                          u"", domain.c_str(), data.c_str());
    }

    // This must run before the new next-page row is added, because that row uses the same key and
    // serial.
    host.RemoveResultRows(serial, kNextPageKey);

    const std::u16string next = NextPageUrl(job, context.baseUrl);
    if (!next.empty()) {
        // Stops at INT32_MAX instead of overflowing: page 4 gives 5, and page INT32_MAX stays
        // INT32_MAX.
        const int32_t nextPage = page < INT32_MAX ? page + 1 : page;
        host.AddResultRow(serial, kNextPageKey, ImagePaging(), 1, u"下一页", u"双击加载下一页...",
                          kNetworkSearch, u"", WebRowData(next, nextPage).c_str());
    } else {
        // The last-page row carries empty data, so it holds no URL to fetch.
        host.AddResultRow(serial, kLastPageKey, ImagePaging(), 1, u"搜索完成", u"没有下一页了...",
                          kNetworkSearch, u"", u"");
    }
}

}  // namespace

std::u16string NextPageUrl(const SearchJob& job, std::u16string_view baseUrl) {
    if (job.nextPageHref.empty()) return {};
    Url base;
    // An unparsable base gives no next page at all rather than a relative link.
    if (!base.Parse(baseUrl)) return {};
    const std::u16string resolved = base.Resolve(job.nextPageHref);
    Url target;
    if (!target.Parse(resolved)) return {};
    // A link that stays on the service comes back exactly as resolved, query text included.
    if (target.scheme == base.scheme && target.host == base.host) return resolved;
    std::u16string url = base.scheme + base.host + target.path;
    if (!target.rawQuery.empty()) url += u'?' + target.rawQuery;
    return url;
}

void WebSearchWorker(const KeyValueTable& request, const WorkerContext& context) {
    const std::atomic<bool>& stopping = *context.stopping;
    HttpClient client;
    // Both callbacks return 1 once stopping is set and 0 until then; this is how an unload reaches
    // a running transfer.
    client.progressEvent.Bind(
        [&stopping](int64_t, int64_t, int64_t, int64_t) { return stopping.load() ? 1 : 0; });
    client.bodyEvent.Bind([&stopping](int64_t, int64_t) { return stopping.load() ? 1 : 0; });

    const int32_t serial = request.GetInt(u"搜索指纹");
    const int32_t page = request.GetInt(u"当前页数");
    const std::u16string url = request.GetText(u"url");
    NetQueryHost& host = *context.host;
    // Only the image, name and directory are given here; the last three arguments are passed as
    // nullptr.
    host.UpdateResultRow(serial, kNextPageKey, ImageLoading(), u"正在请求中...", u"请稍后...",
                         nullptr, nullptr, nullptr);

    client.AppendHeaders(kRequestHeaderBlock);
    PrepareCookieFile(client, context.cookieFile);
    client.Transfer().SetLoopbackUse(context.loopback);
    client.Transfer().SetCaFile(context.caFile);
    // A failed row keeps what it asked for, so that opening it again asks again.
    const std::u16string retryData = WebRowData(url, page);
    // Checked after setup, so an unload during setup sends no request.
    if (stopping.load()) return;
    if (!client.Send(url)) {
        // Checked again after a failed send, so a transfer cut short by unload does not mark the
        // row as failed.
        if (stopping.load()) return;
        // The loading image would say the request still runs: a failed one shows the cross,
        // as a page without results does.
        host.UpdateResultRow(serial, kNextPageKey, ImageFailed(), u"请求失败...", u"请重新尝试...",
                             nullptr, nullptr, retryData.c_str());
        return;
    }
    if (stopping.load()) return;

    SearchJob job;
    // Reads the response into job (results and next-page href), with the service base passed along
    // for the page's links.
    if (!ParseResultPage(job, client.ResponseText(), context.baseUrl)) {
        if (stopping.load()) return;
        host.UpdateResultRow(serial, kNextPageKey, ImageFailed(), u"解析网页失败...",
                             u"请重新尝试...", nullptr, nullptr, retryData.c_str());
        return;
    }
    if (stopping.load()) return;
    // The URL that was requested, not the next one, becomes the summary row's data.
    ListPage(serial, page, url, job, context);
}

}  // namespace tolvane
