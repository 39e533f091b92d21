// The plug-in's handlers and its page worker against a fake host and a loopback server.
#include "plugins/netquery/netquery_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/http/testing/loopback_http_server.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "plugins/netquery/fake_web_host.h"
#include "plugins/netquery/sdk_netquery_host.h"
#include "plugins/netquery/web_rows.h"
#include "plugins/netquery/web_search_worker.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

using netquery_test::FakeWebHost;
using netquery_test::RowCall;
using netquery_test::Text;

// Converts server URLs and numbers so they can be joined into the UTF-16 expectations.
std::u16string U(std::string_view utf8) {
    return Utf8ToUtf16(utf8);
}

// A row's data as "url=... page=N" (page only when present); "" for the empty text, "-" for none.
std::u16string DescribeData(const Text& data) {
    if (!data) return u"-";
    if (data->empty()) return u"\"\"";
    KeyValueTable table;
    // Data that does not parse is shown as "bad:" followed by the raw text, so a mismatch prints
    // what arrived.
    if (!table.ParseText(*data)) return u"bad:" + *data;
    std::u16string text = u"url=" + table.GetText(u"url");
    if (table.HasKey(u"当前页数")) text += u" page=" + table.GetText(u"当前页数");
    return text;
}

// One row call on one line: kind, key, icon, highlight, the four texts, data and template.
std::u16string Describe(const RowCall& call) {
    // A removal records only its key, so no other fields are shown.
    if (call.kind == RowCall::Remove) return u"remove " + call.key;
    auto text = [](const Text& t) { return t ? *t : std::u16string(u"-"); };
    std::u16string line = call.kind == RowCall::Update ? u"update " : u"add ";
    // The icon is recorded in UTF-8, and the highlight is printed after "h", as in "add <下一页>
    // result h0".
    line += call.key + u" " + U(call.icon) + u" h" + U(std::to_string(call.highlight));
    for (const Text* t : {&call.name, &call.directory, &call.size, &call.time})
        line += u" | " + text(*t);
    line += u" | " + DescribeData(call.data) + u" | " + text(call.itemTemplate);
    return line;
}

// from skips the earlier calls. Describe(calls, 1) drops the loading update that every opened
// next-page row gets first.
std::vector<std::u16string> Describe(const std::vector<RowCall>& calls, size_t from = 0) {
    std::vector<std::u16string> lines;
    for (size_t i = from; i < calls.size(); ++i) lines.push_back(Describe(calls[i]));
    return lines;
}

std::string ResultPage(std::initializer_list<std::pair<const char*, const char*>> results,
                       const char* nextHref) {
    std::string page = "<html><body><div id=content_left>";
    for (const auto& [href, title] : results) {
        page += std::string("<div class=\"c-container\"><h3 class=\"t\"><a href=\"") + href +
                "\">" + title + "</a></h3><div class=\"c-abstract\">about " + title +
                "</div><a class=\"c-showurl\">" + title + ".example</a></div>";
    }
    page += "</div>";
    if (nextHref != nullptr)
        page += std::string("<div id=page><div><a class=n href=\"") + nextHref +
                "\">下一页 &gt;</a></div></div>";
    return page + "</body></html>";
}

LoopbackResponse Html(std::string body, int status = 200) {
    LoopbackResponse response;
    response.status = status;
    // Any status other than 200 gets the reason "Not Found", whatever the code.
    response.reason = status == 200 ? "OK" : "Not Found";
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    response.body = std::move(body);
    return response;
}

// A gate a server handler waits at until the test opens it (60 s at most).
class Gate {
  public:
    void Open() {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = true;
        opened_.notify_all();
    }
    // The wait gives up after 60 s even if the gate never opens, so a server thread still returns.
    // The false that wait_for returns then is ignored.
    void Wait() {
        std::unique_lock<std::mutex> hold(lock_);
        opened_.wait_for(hold, std::chrono::seconds(60), [this] { return open_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = false;
};

class WebSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registers through the fake host's resolver before any plug-in exists. The returned info
        // is not checked.
        BuildPlugInfo(&FakeWebHost::Resolve);
    }
    // Destroying the plug-in here unbinds its events and joins any worker before the fixture's
    // members are destroyed.
    void TearDown() override { plugin_.reset(); }

    // The service at `baseUrl`, reached on this machine on the hops `loopback` allows.
    void StartPlugin(std::u16string baseUrl, LoopbackUse loopback = LoopbackUse::FirstHop,
                     std::string caFile = {}) {
        WebSearchSettings settings;
        settings.baseUrl = std::move(baseUrl);
        // Follows the default layout under the temporary folder. The tests check the modes of this
        // file and its folder.
        settings.cookieFile = folder_ + "/data/Tolvane/baidu_cookie.txt";
        // Handlers may call the opener from other threads, so each link is recorded under the
        // lock. Any link containing "unopenable" fails with the text the dispatch test expects in
        // its box.
        settings.openLink = [this](std::u16string_view link, std::u16string& error) {
            std::lock_guard<std::mutex> hold(openedLock_);
            opened_.emplace_back(link);
            if (link.find(u"unopenable") == std::u16string_view::npos) return true;
            error = u"no browser for " + std::u16string(link);
            return false;
        };
        settings.loopback = loopback;
        settings.caFile = std::move(caFile);
        plugin_ = std::make_unique<WebSearchPlugin>(sdkHost_, std::move(settings));
    }
    void StartPlugin(const LoopbackHttpServer& server, LoopbackUse loopback = LoopbackUse::FirstHop) {
        // Uses the server's own URL as the base and trusts its certificate through the server's CA
        // file.
        StartPlugin(U(server.Url("")), loopback, server.CaFile());
    }

    std::vector<std::u16string> Opened() {
        std::lock_guard<std::mutex> hold(openedLock_);
        return opened_;
    }

    // Raises a search and opens the start row it added; waits until the worker has ended.
    void SearchAndOpen(const std::u16string& query) {
        // Every test uses serial 7. The one call awaited is the start row, which is then opened.
        host_.RaiseSearch(7, query);
        ASSERT_TRUE(host_.WaitForCalls(1));
        OpenAndWait(host_.Calls().back());
    }
    void OpenAndWait(const RowCall& row) {
        host_.OpenRow(row);
        WaitForWorkers();
    }
    void WaitForWorkers() {
        // Polls with yield for up to 60 s, then the assertion fails if a worker is still running.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (plugin_->RunningWorkers() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(plugin_->RunningWorkers(), 0);
    }

    FakeWebHost host_;
    SdkNetQueryHost sdkHost_;
    // Records message boxes instead of showing them, so tests read their captions, texts and
    // icons.
    MessageBoxRecorder boxes_;
    TempFolder own_{"tolvane_netquery"};
    // own_ is declared before folder_, so the temporary folder exists when its path is read here.
    const std::string folder_ = own_.path().string();
    std::mutex openedLock_;
    std::vector<std::u16string> opened_;
    // Declared last, so even without TearDown it would be destroyed before the host and recorder
    // it uses.
    std::unique_ptr<WebSearchPlugin> plugin_;
};

TEST_F(WebSearch, EveryQueryGetsAStartRowThatFetchesItsFirstPage) {
    StartPlugin(u"https://search.example");
    const std::pair<std::u16string, std::u16string> queries[] = {
        {u"", u"https://search.example/s?wd="},
        {u"rust lang 中文", u"https://search.example/s?wd=rust%20lang%20%E4%B8%AD%E6%96%87"},
        {u"a&b=c?d#e/f+g", u"https://search.example/s?wd=a%26b%3Dc%3Fd%23e%2Ff%2Bg"},
    };
    // An empty query leaves "wd=" bare. Reserved characters, including "/" and "+", are
    // percent-encoded, and a space becomes %20.
    for (const auto& [query, url] : queries) {
        host_.ClearCalls();
        host_.RaiseSearch(7, query);
        const std::vector<RowCall> calls = host_.Calls();
        ASSERT_EQ(calls.size(), 1u);
        const RowCall& row = calls[0];
        EXPECT_EQ(row.serial, 7);
        EXPECT_EQ(row.mark, kWebSearchMark);
        EXPECT_EQ(row.append, 1);
        EXPECT_EQ(Describe(row), u"add <下一页> result h0 | " + query +
                                     u" | 双击触发搜索... |  | netquery | url=" + url +
                                     u" page=1 | ");
    }
}

TEST_F(WebSearch, OpenedRowsAreDispatchedOnTheirMarkAndKey) {
    StartPlugin(u"https://search.example");
    const std::u16string link = WebRowData(u"https://one.example/a", 3);
    struct Case {
        std::u16string mark;
        std::u16string key;
        std::u16string data;
        std::vector<std::u16string> opened;
        std::vector<std::u16string> boxes;  // "caption|text"
    };
    const std::u16string unopenable = u"https://unopenable.example/a";
    // Each case opens one row: only the exact mark with an exact key acts. A trailing space, an
    // empty key or any other mark changes nothing. Empty or non-JSON data still reaches the
    // opener, with an empty URL.
    const Case cases[] = {
        {kWebSearchMark, kResultKey, link, {u"https://one.example/a"}, {}},
        {kWebSearchMark, kResultKey, WebRowData(unopenable, 1), {unopenable},
         {u"打开失败:|no browser for " + unopenable}},
        {kWebSearchMark, kSummaryKey, WebRowData(u"https://s.example/p", {}), {u"https://s.example/p"}, {}},
        {kWebSearchMark, kResultKey, u"", {u""}, {}},
        {kWebSearchMark, kResultKey, u"not json", {u""}, {}},
        {kWebSearchMark, kLastPageKey, u"", {}, {u"信息:|已经是最后一页啦,不要找了!"}},
        {kWebSearchMark, u"<搜索结果> ", link, {}, {}},
        {kWebSearchMark, u"<下一页> ", link, {}, {}},
        {kWebSearchMark, u"", link, {}, {}},
        {u"D92B203E-83A4-F376-4016-232C8E81069E", kResultKey, link, {}, {}},
        {u"483eb9fc-13cc-a210-9551-3658be3310ee", kNextPageKey, link, {}, {}},
        {u"", kLastPageKey, link, {}, {}},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> hold(openedLock_);
            opened_.clear();
        }
        boxes_.Clear();
        host_.OpenRow(7, c.mark, c.key, c.data);
        std::vector<std::u16string> boxes;
        for (const MessageBoxRequest& box : boxes_.Requests()) {
            boxes.push_back(box.caption + u"|" + box.text);
            // Only the last-page box carries the Warning icon, and the failed-open box has none.
            EXPECT_EQ(box.icon, c.key == kLastPageKey ? MessageIcon::Warning : MessageIcon::None);
        }
        const std::string label = Utf16ToUtf8(c.mark + u" " + c.key + u" " + c.data);
        EXPECT_EQ(Opened(), c.opened) << label;
        EXPECT_EQ(boxes, c.boxes) << label;
    }
    // None of these rows starts a worker or touches any row.
    EXPECT_EQ(plugin_->RunningWorkers(), 0);
    EXPECT_TRUE(host_.Calls().empty());
}

TEST_F(WebSearch, ARowInfoThatDoesNotParseStartsNoWorker) {
    StartPlugin(u"https://search.example");
    host_.OpenRow(7, kWebSearchMark, kNextPageKey, WebRowData(u"https://search.example/s", 1),
                  u"{broken");
    const std::vector<MessageBoxRequest> boxes = boxes_.Requests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"信息:");
    EXPECT_EQ(boxes[0].text, u"加载配置信息失败!");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Information);
    EXPECT_EQ(plugin_->RunningWorkers(), 0);
    EXPECT_TRUE(host_.Calls().empty());
}

TEST_F(WebSearch, AListedPageReplacesTheOpenedRowWithItsRows) {
    // The handler needs the server's own URL for the redirect, so self is filled in after
    // construction, before any request is sent.
    LoopbackHttpServer* self = nullptr;
    LoopbackHttpServer server(
        [&self](const LoopbackRequest& request) {
        if (request.target == "/s?wd=abc&pn=10")
            return Html(ResultPage({{"/link?url=3", "Three"}}, nullptr));
        // Through a redirect and gzip: the rows still name the URL that was asked for.
        if (request.target == "/s?wd=abc") {
            LoopbackResponse moved;
            moved.status = 302;
            moved.reason = "Found";
            moved.headers = {{"Location", self->Url("/result-page")}};
            return moved;
        }
        // Any other target, here the redirect's /result-page, answers with a gzip-compressed page
        // of two results and a paging link.
        LoopbackResponse page = Html(CompressForTest(
            ResultPage({{"/link?url=1", "One"}, {"http://two.example/x", "Two"}},
                       "/s?wd=abc&amp;pn=10"),
            true));
        page.headers.emplace_back("Content-Encoding", "gzip");
        return page;
        },
        LoopbackHttpServer::Scheme::Https);
    self = &server;
    // The redirect leads to the same loopback server, so every hop must be allowed, not only the
    // first.
    StartPlugin(server, LoopbackUse::EveryHop);  // the redirect stays on the tests' server
    const std::u16string base = U(server.Url(""));
    SearchAndOpen(u"abc");

    // The start row, then its switch to loading, a summary of page 1 with 2 results, the two
    // results, the removal of the opened row and a new next-page row for page 2. The relative href
    // is joined to the base, while the absolute one is kept.
    const std::vector<std::u16string> expected = {
        u"add <下一页> result h0 | abc | 双击触发搜索... |  | netquery | url=" + base +
            u"/s?wd=abc page=1 | ",
        u"update <下一页> loading h0 | 正在请求中... | 请稍后... | - | - | - | -",
        u"add <当前页数> summary h1 | 第{1}页 | 一共{2}个搜索结果... | 网络资源搜索 |  | url=" +
            base + u"/s?wd=abc | ",
        u"add <搜索结果> result h1 | One | about One |  | One.example | url=" + base +
            u"/link?url=1 page=1 | ",
        u"add <搜索结果> result h1 | Two | about Two |  | Two.example | url=http://two.example/x "
        u"page=1 | ",
        u"remove <下一页>",
        u"add <下一页> paging h1 | 下一页 | 双击加载下一页... | 网络资源搜索 |  | url=" + base +
            u"/s?wd=abc&pn=10 page=2 | ",
    };
    const std::vector<RowCall> calls = host_.Calls();
    EXPECT_EQ(Describe(calls), expected);
    // Each call is accepted because the host's serial stays 7 all along.
    for (const RowCall& call : calls) {
        EXPECT_EQ(call.serial, 7);
        EXPECT_EQ(call.mark, kWebSearchMark);
        EXPECT_TRUE(call.accepted);
        if (call.kind == RowCall::Add) {
            EXPECT_EQ(call.append, 1);
        }
    }

    // The next-page row fetches page 2 the same way; the page without a paging link ends it.
    host_.ClearCalls();
    // The last call is the new next-page row, page 2. Its page has no paging link, so the run ends
    // with the last-page row.
    OpenAndWait(calls.back());
    EXPECT_EQ(Describe(host_.Calls(), 1),
              (std::vector<std::u16string>{
                  u"add <当前页数> summary h1 | 第{2}页 | 一共{1}个搜索结果... | 网络资源搜索 |  | url=" +
                      base + u"/s?wd=abc&pn=10 | ",
                  u"add <搜索结果> result h1 | Three | about Three |  | Three.example | url=" +
                      base + u"/link?url=3 page=2 | ",
                  u"remove <下一页>",
                  u"add <最后一页> paging h1 | 搜索完成 | 没有下一页了... | 网络资源搜索 |  | \"\" | ",
              }));
}

// A result page may redirect only to https on the internet: never to a plain-HTTP service, nor
// to any address of this machine, whatever name leads there.
TEST_F(WebSearch, AResultPageCannotLeadTheRequestToThisMachine) {
    LoopbackHttpServer plain([](const LoopbackRequest&) { return Html("secret"); });
    LoopbackHttpServer* self = nullptr;
    LoopbackHttpServer server(
        [&](const LoopbackRequest& request) {
            LoopbackResponse moved;
            moved.status = 302;
            moved.reason = "Found";
            // Three redirects back to this machine: to the plain server, to this server's own URL,
            // and by the name localhost on the same port.
            const std::string port = std::to_string(self->Port());
            if (request.target == "/s?wd=plain") moved.headers = {{"Location", plain.Url("/secret")}};
            if (request.target == "/s?wd=self") moved.headers = {{"Location", self->Url("/secret")}};
            if (request.target == "/s?wd=name")
                moved.headers = {{"Location", "https://localhost:" + port + "/secret"}};
            if (moved.headers.empty()) return Html(ResultPage({{"/secret", "Secret"}}, nullptr));
            return moved;
        },
        LoopbackHttpServer::Scheme::Https);
    self = &server;
    StartPlugin(server);
    const std::u16string base = U(server.Url(""));
    for (const char16_t* query : {u"plain", u"self", u"name"}) {
        host_.ClearCalls();
        // Opening a next-page row directly, with no search raised first, starts the worker.
        host_.OpenRow(7, kWebSearchMark, kNextPageKey, WebRowData(base + u"/s?wd=" + query, 1));
        WaitForWorkers();
        EXPECT_EQ(Describe(host_.Calls()),
                  (std::vector<std::u16string>{
                      u"update <下一页> loading h0 | 正在请求中... | 请稍后... | - | - | - | -",
                      u"update <下一页> failed h0 | 请求失败... | 请重新尝试... | - | - | url=" + base +
                          u"/s?wd=" + query + u" page=1 | -"}))
            << Utf16ToUtf8(query);
    }
    EXPECT_TRUE(plain.Requests().empty());
    for (const LoopbackRequest& request : server.Requests()) EXPECT_NE(request.target, "/secret");
}

TEST_F(WebSearch, APageWithoutAPagingLinkEndsWithTheLastPageRow) {
    LoopbackHttpServer server([](const LoopbackRequest&) {
        return Html(ResultPage({{"/only", "Only"}}, nullptr));
    });
    StartPlugin(server);
    const std::u16string base = U(server.Url(""));
    // A row without a page number lists page 0.
    host_.OpenRow(7, kWebSearchMark, kNextPageKey, WebRowData(base + u"/s?wd=x", {}));
    WaitForWorkers();
    const std::vector<std::u16string> expected = {
        u"update <下一页> loading h0 | 正在请求中... | 请稍后... | - | - | - | -",
        u"add <当前页数> summary h1 | 第{0}页 | 一共{1}个搜索结果... | 网络资源搜索 |  | url=" +
            base + u"/s?wd=x | ",
        u"add <搜索结果> result h1 | Only | about Only |  | Only.example | url=" + base +
            u"/only page=0 | ",
        u"remove <下一页>",
        u"add <最后一页> paging h1 | 搜索完成 | 没有下一页了... | 网络资源搜索 |  | \"\" | ",
    };
    EXPECT_EQ(Describe(host_.Calls()), expected);

    // Opening the last-page row only says so.
    host_.OpenRow(host_.Calls().back());
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, u"已经是最后一页啦,不要找了!");
    EXPECT_EQ(plugin_->RunningWorkers(), 0);
}

// A failed request ends the loading icon: the row shows the cross, as a page without results.
TEST_F(WebSearch, AFailedRequestKeepsItsDataSoThatOpeningItRetries) {
    std::string closedUrl;
    {
        LoopbackHttpServer gone([](const LoopbackRequest&) { return Html(""); });
        closedUrl = gone.Url("/s?wd=x");
    }
    StartPlugin(u"https://search.example");
    struct Case {
        std::u16string data;
        std::u16string failedData;
    };
    // The cases are a closed port, empty data that gives an empty URL and page 0, and an ftp URL.
    // Each failed row keeps the data it was opened with, so opening it again retries.
    const Case cases[] = {
        {WebRowData(U(closedUrl), 4), u"url=" + U(closedUrl) + u" page=4"},
        {u"", u"url= page=0"},
        {WebRowData(u"ftp://127.0.0.1/x", 2), u"url=ftp://127.0.0.1/x page=2"},
    };
    for (const Case& c : cases) {
        host_.ClearCalls();
        host_.OpenRow(7, kWebSearchMark, kNextPageKey, c.data);
        WaitForWorkers();
        EXPECT_EQ(Describe(host_.Calls()),
                  (std::vector<std::u16string>{
                      u"update <下一页> loading h0 | 正在请求中... | 请稍后... | - | - | - | -",
                      u"update <下一页> failed h0 | 请求失败... | 请重新尝试... | - | - | " +
                          c.failedData + u" | -"}))
            << Utf16ToUtf8(c.data);
    }
}

// A page whose connection ends before the length its head promised was not read whole: its
// results are not listed (the part read holds some), the row fails and can be retried.
TEST_F(WebSearch, APageCutShortIsAFailedRequest) {
    LoopbackHttpServer server([](const LoopbackRequest&) {
        const std::string page = ResultPage({{"/a", "A"}, {"/b", "B"}}, "/s?wd=q&amp;pn=10");
        LoopbackResponse cut = Html(page);
        cut.contentLength = false;
        // The head promises twice the body's size, so the connection closes halfway through the
        // promised length.
        cut.headers.emplace_back("Content-Length", std::to_string(page.size() * 2));
        return cut;
    });
    StartPlugin(server);
    const std::u16string url = U(server.Url("/s?wd=q"));
    host_.OpenRow(7, kWebSearchMark, kNextPageKey, WebRowData(url, 1));
    WaitForWorkers();
    EXPECT_EQ(Describe(host_.Calls()),
              (std::vector<std::u16string>{
                  u"update <下一页> loading h0 | 正在请求中... | 请稍后... | - | - | - | -",
                  u"update <下一页> failed h0 | 请求失败... | 请重新尝试... | - | - | url=" + url +
                      u" page=1 | -"}));
}

TEST_F(WebSearch, APageThatGivesNoResultCanBeRetried) {
    // A result, then formatting elements that a page parser opens anew in every div, until the
    // parse passes its memory bound: the page cannot be read.
    std::string refused = ResultPage({{"/r", "R"}}, nullptr) + "<p>";
    // 250 distinct formatting elements stay open, then divs are added until the page reaches 40000
    // bytes.
    for (int k = 0; k < 250; ++k) refused += "<b class=r" + std::to_string(k) + ">";
    while (refused.size() < 40000) refused += "<div>x</div>";
    // Counts requests, so the first three answers fail and the fourth lists a result.
    std::atomic<int> asked{0};
    LoopbackHttpServer server([&](const LoopbackRequest&) {
        switch (asked++) {
            case 0: return Html("<html><body>Not here</body></html>", 404);
            case 1: return Html("<div class=c-container><p>nothing</p></div>");
            case 2: return Html(refused);
            default: return Html(ResultPage({{"/a", "A"}}, nullptr));
        }
    });
    StartPlugin(server);
    const std::u16string url = U(server.Url("/s?wd=q"));
    host_.OpenRow(7, kWebSearchMark, kNextPageKey, WebRowData(url, 1));
    WaitForWorkers();
    // All three failures, a 404, a container without a result and a page too costly to parse, end
    // with this same parse-failure row.
    const std::u16string failed = u"update <下一页> failed h0 | 解析网页失败... | 请重新尝试... | - | - | url=" +
                                  url + u" page=1 | -";
    EXPECT_EQ(Describe(host_.Calls()).back(), failed);

    // The first open and two retries fail, and the fourth request succeeds, so asked ends at 4.
    for (int retry = 0; retry < 2; ++retry) {
        OpenAndWait(host_.Calls().back());
        EXPECT_EQ(Describe(host_.Calls()).back(), failed) << retry;
    }
    OpenAndWait(host_.Calls().back());
    EXPECT_EQ(Describe(host_.Calls()).back(),
              u"add <最后一页> paging h1 | 搜索完成 | 没有下一页了... | 网络资源搜索 |  | \"\" | ");
    EXPECT_EQ(asked.load(), 4);
}

TEST_F(WebSearch, RequestsCarryTheTwelveHeadersAndTheCookiesOfEarlierAnswers) {
    LoopbackHttpServer server([](const LoopbackRequest& request) {
        // The cookie is set only on the first answer. The second request must carry it from the
        // cookie file.
        LoopbackResponse page = Html(ResultPage({{"/r", "R"}}, "/s?pn=10"));
        if (request.target.find("pn=10") == std::string::npos)
            page.headers.emplace_back("Set-Cookie", "BAIDUID=abc123; Path=/");
        return page;
    });
    StartPlugin(server);
    SearchAndOpen(u"x");
    OpenAndWait(host_.Calls().back());  // the next-page row: a second worker

    const std::vector<LoopbackRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/s?wd=x");
    EXPECT_EQ(requests[1].target, "/s?pn=10");
    EXPECT_EQ(requests[0].Header("Cookie"), "");
    EXPECT_EQ(requests[1].Header("Cookie"), "BAIDUID=abc123");

    const std::string block = Utf16ToUtf8(kRequestHeaderBlock);
    EXPECT_EQ(kRequestHeaderBlock.size(), 497u);
    for (const LoopbackRequest& request : requests) {
        // Our twelve lines, byte for byte and in order, one after the other.
        EXPECT_NE((request.head + "\r\n").find(block), std::string::npos) << request.head;
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.Header("Accept-Encoding"), "gzip, deflate");
        // Nothing else but Host, Accept-Encoding and the cookies.
        EXPECT_EQ(request.headers.size(), request.HasHeader("Cookie") ? 15u : 14u) << request.head;
    }

    struct stat info {};
    ASSERT_EQ(stat((folder_ + "/data/Tolvane/baidu_cookie.txt").c_str(), &info), 0);
    // The worker created the cookie file as owner-only, 0600, and its folder as 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((folder_ + "/data/Tolvane").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(WebSearch, CookiesLeftReadableByOthersAreMadeTheOwnersAlone) {
    const std::string cookieFolder = folder_ + "/data/Tolvane";
    const std::string cookieFile = cookieFolder + "/baidu_cookie.txt";
    std::filesystem::create_directories(cookieFolder);
    ASSERT_EQ(chmod(cookieFolder.c_str(), 0755), 0);
    {
        std::FILE* file = std::fopen(cookieFile.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("# Netscape HTTP Cookie File\n", file);
        std::fclose(file);
    }
    ASSERT_EQ(chmod(cookieFile.c_str(), 0644), 0);

    LoopbackHttpServer server([](const LoopbackRequest&) {
        LoopbackResponse page = Html(ResultPage({{"/r", "R"}}, nullptr));
        page.headers.emplace_back("Set-Cookie", "BAIDUID=abc123; Path=/");
        return page;
    });
    StartPlugin(server);
    SearchAndOpen(u"x");

    struct stat info {};
    ASSERT_EQ(stat(cookieFolder.c_str(), &info), 0);
    // The 07777 mask also covers the setuid, setgid and sticky bits, so they must be clear too.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(cookieFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(WebSearch, RowsOfAnOldSearchAreRefusedAndTheWorkerStillEnds) {
    Gate gate;
    LoopbackHttpServer server([&gate](const LoopbackRequest&) {
        gate.Wait();
        return Html(ResultPage({{"/a", "A"}, {"/b", "B"}}, "/s?pn=10"));
    });
    StartPlugin(server);
    host_.OpenRow(7, kWebSearchMark, kNextPageKey, WebRowData(U(server.Url("/s?wd=q")), 1));
    // The gate holds the answer until the loading row is seen, then the serial changes before the
    // page arrives.
    ASSERT_TRUE(host_.WaitForRowNamed(u"正在请求中..."));
    host_.SetSerial(8);  // the user typed on
    gate.Open();
    WaitForWorkers();
    const std::vector<RowCall> calls = host_.Calls();
    // The loading update is accepted under serial 7. The summary, two results, the removal and the
    // next-page row, five calls, are refused yet still sent with serial 7.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_TRUE(calls[0].accepted);
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_FALSE(calls[i].accepted) << i;
        EXPECT_EQ(calls[i].serial, 7);
    }
}

TEST_F(WebSearch, UnloadingAbortsAStalledTransferAndWaitsForItsWorker) {
    Gate gate;
    LoopbackHttpServer server([&gate](const LoopbackRequest&) {
        gate.Wait();
        return Html(ResultPage({{"/a", "A"}}, nullptr));
    });
    StartPlugin(server);
    // Three workers start, each stalled at the server's gate.
    for (int i = 0; i < 3; ++i)
        host_.OpenRow(7, kWebSearchMark, kNextPageKey, WebRowData(U(server.Url("/s?wd=q")), 1));
    ASSERT_TRUE(host_.WaitForCalls(3));

    // Unloading must not wait for the server (which holds the answers for a minute) nor for the
    // transfer's 15 s time-out.
    std::mutex lock;
    std::condition_variable changed;
    bool unloaded = false;
    // Destroys the plug-in on another thread so the test can bound how long that takes.
    std::thread unload([&] {
        plugin_.reset();
        std::lock_guard<std::mutex> hold(lock);
        unloaded = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        // The plug-in must be gone within 10 s, while the gate is still closed.
        EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return unloaded; }));
    }
    // Opening the gate then lets the server handlers return, so the servers can shut down.
    gate.Open();
    unload.join();
    // The aborted workers touched no row after the requesting one.
    EXPECT_EQ(host_.Calls().size(), 3u);
    host_.RaiseSearch(7, u"after");
    EXPECT_EQ(host_.Calls().size(), 3u);
}

TEST(NextPageUrl, StaysOnTheServiceHost) {
    struct Case {
        std::u16string href;
        std::u16string url;
    };
    // Each href becomes an https URL on the service's own host. Relative and protocol-relative
    // hrefs are joined to it, a foreign host is replaced by it, "@evil.example" stays in the path,
    // and a URL with user info gives an empty result.
    const Case cases[] = {
        {u"", u""},
        {u"/s?wd=x&pn=10", u"https://www.baidu.com/s?wd=x&pn=10"},
        {u"s?wd=x&pn=10", u"https://www.baidu.com/s?wd=x&pn=10"},
        {u"https://www.baidu.com/s?pn=20", u"https://www.baidu.com/s?pn=20"},
        {u"http://www.baidu.com/s?pn=20", u"https://www.baidu.com/s?pn=20"},
        {u"http://evil.example/s?wd=x", u"https://www.baidu.com/s?wd=x"},
        {u"//evil.example/steal", u"https://www.baidu.com/steal"},
        {u"@evil.example/s?pn=10", u"https://www.baidu.com/@evil.example/s?pn=10"},
        {u"http://user@evil.example/s", u""},
    };
    for (const Case& c : cases) {
        SearchJob job;
        job.nextPageHref = c.href;
        EXPECT_EQ(NextPageUrl(job, kServiceBaseUrl), c.url) << Utf16ToUtf8(c.href);
    }
}

}  // namespace
}  // namespace tolvane
