/*
 * Runs HttpClient against a loopback server whose Answer function picks a response by request
 * path. The tests check header splitting and encoding, GET versus POST, body bytes and text,
 * compressed bodies, the redirect limit, failures, copying and the two events. The fixture's
 * server records each request, and AddedHeaderLines reads the client-added headers back from the
 * last one.
 */
#include "plugins/netquery/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/http/testing/loopback_http_server.h"

namespace tolvane {
namespace {

using ::testing::ElementsAreArray;

// A run of one repeated byte compresses far below its length, so a body count equal to 20000 shows
// that the client decoded the compressed body.
const std::string kLongText(20000, 'x');

// Answers by path: echoes of the request, fixed bodies, compressed bodies and redirect chains.
LoopbackResponse Answer(const LoopbackRequest& request) {
    LoopbackResponse response;
    const std::string& target = request.target;
    if (target == "/echo") {
        // The echo body joins the method, the Content-Length (or "none" when the request had none)
        // and the body with '|'. For example, a GET gives "GET|none|" and a three-byte POST gives
        // "POST|3|a=1".
        response.body = request.method + "|" +
                        (request.hasContentLength ? request.Header("Content-Length") : "none") +
                        "|" + request.body;
    } else if (target == "/zero") {
        response.body = std::string("abc\0def", 7);
    } else if (target == "/lead-zero") {
        response.body = std::string("\0abc", 4);
    } else if (target == "/utf8") {
        response.body = "中文";
    } else if (target == "/invalid") {
        response.body = "a\xFF" "b";
    } else if (target == "/gzip" || target == "/deflate") {
        const bool gzip = target == "/gzip";
        response.headers = {{"Content-Encoding", gzip ? "gzip" : "deflate"}};
        response.body = CompressForTest(kLongText, gzip);
    } else if (target.starts_with("/r/")) {
        // The number after /r/ counts the hops left. /r/5 redirects to /r/4 and so on until /r/0
        // answers "landed", five redirects in all, while /r/6 needs six.
        const int left = std::stoi(target.substr(3));
        if (left == 0) {
            response.body = "landed";
        } else {
            response.status = 302;
            response.reason = "Found";
            response.headers = {{"Location", "/r/" + std::to_string(left - 1)}};
        }
    } else if (target == "/missing") {
        response.status = 404;
        response.reason = "Not Found";
        response.body = "no such page";
    }
    // A path matched by no branch, such as /empty, gets the response as default-constructed; the
    // /empty case expects its body to be empty.
    return response;
}

// A client that counts the tests' server on 127.0.0.1 as the public internet on every hop, as a
// web server's pages redirecting to each other.
HttpClient LocalClient() {
    HttpClient client;
    client.Transfer().SetLoopbackUse(LoopbackUse::EveryHop);
    return client;
}

class HttpClientTest : public ::testing::Test {
  protected:
    std::u16string Url(std::string_view target) const {
        const std::string url = server_.Url(target);
        // Widens byte by byte, which suits the ASCII URLs the server gives.
        return std::u16string(url.begin(), url.end());
    }
    // The header lines of the last request that the client added (the transfer's own Host and
    // Accept lines left out), as received.
    std::vector<std::string> AddedHeaderLines() const {
        std::vector<std::string> lines;
        const std::string head = server_.Requests().back().head;
        // Starting at the first CRLF skips the request line. Each pass takes the text up to the
        // next CRLF; when none is left, substr takes the rest and start becomes npos, ending the
        // loop.
        size_t start = head.find("\r\n");
        while (start != std::string::npos) {
            start += 2;
            const size_t end = head.find("\r\n", start);
            const std::string line = head.substr(start, end - start);
            if (!line.starts_with("Host:") && !line.starts_with("Accept:") &&
                !line.starts_with("Accept-Encoding:")) {
                lines.push_back(line);
            }
            start = end;
        }
        return lines;
    }

    LoopbackHttpServer server_{Answer};
};

TEST_F(HttpClientTest, SplitsTheHeaderBlockIntoTrimmedLines) {
    struct Case {
        std::u16string_view block;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {u"A: 1\r\n\r\n  B: 2  \r\n", {"A: 1", "B: 2"}},
        {u"X-One: a\rX-Two: b\nX-Three: c", {"X-One: a", "X-Two: b", "X-Three: c"}},
        {u"\t\x01 X-Ctl: v \x1f", {"X-Ctl: v"}},
        {u"X-Zh: 中", {"X-Zh: \xD6\xD0"}},  // in the ANSI code page, GBK
        {u" \r\n\t", {}},
    };
    for (const auto& c : cases) {
        HttpClient client = LocalClient();
        client.AppendHeaders(c.block);
        ASSERT_TRUE(client.Send(Url("/echo")));
        EXPECT_THAT(AddedHeaderLines(), ElementsAreArray(c.lines));
    }
    // Headers accumulate over calls; the transfer settings are offered as well.
    HttpClient client = LocalClient();
    client.AppendHeaders(u"First: 1");
    client.AppendHeaders(u"Second: 2");
    ASSERT_TRUE(client.Send(Url("/echo")));
    EXPECT_THAT(AddedHeaderLines(), ElementsAreArray({"First: 1", "Second: 2"}));
    EXPECT_EQ(server_.Requests().back().Header("Accept-Encoding"), "gzip, deflate");
}

TEST_F(HttpClientTest, AnAbsentBodyIsAGetAndAPresentOneAPost) {
    HttpClient client = LocalClient();
    ASSERT_TRUE(client.Send(Url("/echo")));
    EXPECT_EQ(client.ResponseText(), u"GET|none|");
    const std::vector<uint8_t> empty;
    ASSERT_TRUE(client.Send(Url("/echo"), &empty));
    EXPECT_EQ(client.ResponseText(), u"POST|0|");
    const std::vector<uint8_t> form = {'a', '=', '1'};
    ASSERT_TRUE(client.Send(Url("/echo"), &form));
    EXPECT_EQ(client.ResponseText(), u"POST|3|a=1");
}

TEST_F(HttpClientTest, ReadsTheBodyAsBytesAndAsUtf8Text) {
    struct Case {
        std::string_view target;
        size_t bytes;
        std::u16string_view text;
    };
    const Case cases[] = {
        {"/zero", 7, u"abc"},  // the text ends at the first zero byte
        {"/lead-zero", 4, u""},
        {"/utf8", 6, u"中文"},
        {"/invalid", 3, u"a\uFFFDb"},
        {"/missing", 12, u"no such page"},  // any HTTP status completes the exchange
        {"/empty", 0, u""},
    };
    HttpClient client = LocalClient();
    for (const auto& c : cases) {
        // One client serves every case, so each Send replaces the previous response body.
        ASSERT_TRUE(client.Send(Url(c.target))) << c.target;
        EXPECT_EQ(client.ResponseBytes().size(), c.bytes) << c.target;
        EXPECT_EQ(client.ResponseText(), c.text) << c.target;
    }
}

TEST_F(HttpClientTest, DecodesCompressedBodies) {
    HttpClient client = LocalClient();
    for (const std::string_view target : {"/gzip", "/deflate"}) {
        ASSERT_TRUE(client.Send(Url(target))) << target;
        // The count equals the uncompressed text, so the body the client keeps is already decoded.
        EXPECT_EQ(client.ResponseBytes().size(), kLongText.size()) << target;
        EXPECT_EQ(client.ResponseText(), std::u16string(kLongText.begin(), kLongText.end()));
    }
}

TEST_F(HttpClientTest, FollowsFiveRedirectsAndRefusesASixth) {
    // The redirect chain runs on a second, https server, and the client is given that server's CA
    // file.
    LoopbackHttpServer secure(Answer, LoopbackHttpServer::Scheme::Https);  // redirects need https
    HttpClient client = LocalClient();
    client.Transfer().SetCaFile(secure.CaFile());
    const std::string five = secure.Url("/r/5");
    const std::string six = secure.Url("/r/6");
    ASSERT_TRUE(client.Send(std::u16string(five.begin(), five.end())));
    EXPECT_EQ(client.ResponseText(), u"landed");
    // Six hops exceed the limit of five that Send sets, so the exchange fails.
    EXPECT_FALSE(client.Send(std::u16string(six.begin(), six.end())));
    EXPECT_FALSE(client.Send(Url("/r/1")));  // a redirect to plain http is never followed
}

TEST_F(HttpClientTest, FailsWithoutAServerOrAUrl) {
    std::u16string closed;
    {
        LoopbackHttpServer gone(Answer);
        const std::string url = gone.Url("/echo");
        closed.assign(url.begin(), url.end());
    }
    HttpClient client = LocalClient();
    // The server was destroyed at the end of its block, so nothing listens at this URL any more.
    EXPECT_FALSE(client.Send(closed));
    EXPECT_FALSE(client.Send(u""));
    EXPECT_FALSE(client.Send(u"http://"));
    ASSERT_TRUE(client.Send(Url("/utf8")));  // a failure leaves the client usable
    EXPECT_EQ(client.ResponseText(), u"中文");
}

TEST_F(HttpClientTest, ACopyHasItsOwnTransferWithTheSourcesHeaders) {
    // make_unique copy-constructs from LocalClient's result, and the later sends succeed, so the
    // loopback setting travels with the copy.
    auto source = std::make_unique<HttpClient>(LocalClient());
    source->AppendHeaders(u"X-Copied: yes");
    HttpClient copy(*source);
    {
        HttpClient shortLived(*source);  // destroying a copy leaves its source working
    }
    ASSERT_TRUE(source->Send(Url("/echo")));
    EXPECT_THAT(AddedHeaderLines(), ElementsAreArray({"X-Copied: yes"}));
    source.reset();  // the copy outlives its source
    ASSERT_TRUE(copy.Send(Url("/echo")));
    EXPECT_THAT(AddedHeaderLines(), ElementsAreArray({"X-Copied: yes"}));

    HttpClient assigned = LocalClient();
    assigned.AppendHeaders(u"X-Before: 1");
    // Assignment replaces the earlier X-Before header with the copy's headers rather than adding
    // to them.
    assigned = copy;
    ASSERT_TRUE(assigned.Send(Url("/echo")));
    EXPECT_THAT(AddedHeaderLines(), ElementsAreArray({"X-Copied: yes"}));
    assigned.Reset();  // back to the program's own settings: no headers of the copy
    ASSERT_TRUE(assigned.Send(Url("/echo")));
    EXPECT_THAT(AddedHeaderLines(), ElementsAreArray(std::vector<std::string>{}));
}

TEST_F(HttpClientTest, BoundEventsWatchAndCanAbortTheTransfer) {
    HttpClient client = LocalClient();
    int64_t bodyBytes = 0;
    client.bodyEvent.Bind([&bodyBytes](int64_t, int64_t soFar) {
        bodyBytes = soFar;
        return 0;
    });
    ASSERT_TRUE(client.Send(Url("/gzip")));
    // The last count equals the uncompressed length, so bodyEvent reports decoded bytes.
    EXPECT_EQ(bodyBytes, static_cast<int64_t>(kLongText.size()));

    client.progressEvent.Bind([](int64_t, int64_t, int64_t, int64_t) { return 1; });
    // A non-zero progress result aborts the transfer and Send reports failure; after Unbind the
    // same request succeeds.
    EXPECT_FALSE(client.Send(Url("/echo")));
    client.progressEvent.Unbind();
    EXPECT_TRUE(client.Send(Url("/echo")));
}

}  // namespace
}  // namespace tolvane
