/*
 * Drives HttpTransfer against loopback HTTP and HTTPS servers and a loopback CONNECT proxy,
 * checking which schemes and redirect targets are allowed, how the environment's proxy is used,
 * cookie-file persistence and mode, aborts by an observer, the decoded-body limit, and which
 * methods send a body. Most tests use LocalTransfer so the first hop may reach the servers on
 * 127.0.0.1. A transfer is reused across cases: settings persist, and Open names each request
 * before its Send. The servers' recorded requests show which redirect targets were never reached.
 */
#include "platform/http/http_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

#include "platform/http/testing/loopback_connect_proxy.h"
#include "platform/http/testing/loopback_http_server.h"

namespace tolvane {
namespace {

// Copies the raw bytes. Several tests compare this with "" after a failed Send on a transfer whose
// previous case left a body, so they expect a failure to leave the response empty.
std::string BodyText(const HttpTransfer& transfer) {
    const auto& body = transfer.ResponseBody();
    return std::string(body.begin(), body.end());
}

// The tests' servers listen on 127.0.0.1: their transfers may go there on the first hop.
struct LocalTransfer : HttpTransfer {
    LocalTransfer() { SetLoopbackUse(LoopbackUse::FirstHop); }
};

// A 302 with an empty body, so a followed redirect shows only through the target's body.
LoopbackResponse Redirect(std::string location) {
    LoopbackResponse response;
    response.status = 302;
    response.reason = "Found";
    response.headers = {{"Location", std::move(location)}};
    return response;
}

// A handler that answers "page", or for a target of `redirects` a redirect to its location, in
// which "{port}" stands for the port the request came to.
LoopbackHttpServer::Handler RedirectingHandler(std::map<std::string, std::string> redirects) {
    // The map is moved into the lambda, so the handler owns it for as long as the server calls it.
    return [redirects = std::move(redirects)](const LoopbackRequest& request) {
        const auto found = redirects.find(request.target);
        if (found == redirects.end()) {
            LoopbackResponse response;
            response.body = "page";
            return response;
        }
        std::string location = found->second;
        const std::string host = request.Header("Host");
        if (const size_t at = location.find("{port}"); at != std::string::npos)
            location.replace(at, 6, host.substr(host.rfind(':') + 1));
        return Redirect(location);
    };
}

TEST(HttpTransfer, StartsOnHttpOrHttpsAndRedirectsToNothingElse) {
    // The handler needs its own server's URLs, but the server does not exist when the lambda is
    // built. Requests only come after self is set below.
    LoopbackHttpServer* self = nullptr;
    LoopbackHttpServer server([&self](const LoopbackRequest& request) {
        if (request.target == "/to-ftp") return Redirect("ftp" + self->Url("/").substr(4));
        if (request.target == "/to-file") return Redirect("file:///etc/hostname");
        if (request.target == "/to-ok") return Redirect(self->Url("/ok"));
        LoopbackResponse response;
        response.body = "fine";
        return response;
    });
    self = &server;
    LocalTransfer transfer;
    transfer.SetMaxRedirects(5);
    struct Case {
        std::string url;
        bool succeeds;
    };
    // /to-ok fails although it stays on this server, because its redirect is to http and redirects
    // must go to https. The empty URL has no scheme at all.
    const Case cases[] = {
        {server.Url("/ok"), true},      {server.Url("/to-ok"), false},  // http is no redirect
        {server.Url("/to-ftp"), false},
        {server.Url("/to-file"), false}, {"file:///etc/hostname", false},
        {"ftp" + server.Url("/").substr(4), false}, {"", false},
    };
    for (const auto& c : cases) {
        transfer.Open("GET", c.url);
        EXPECT_EQ(transfer.Send(nullptr, 0), c.succeeds) << c.url;
        EXPECT_EQ(BodyText(transfer), c.succeeds ? "fine" : "") << c.url;
    }
}

// Here the server is HTTPS, so any refusal is caused by the target's scheme or address kind, not
// by the scheme of the first hop.
TEST(HttpTransfer, RedirectsStayOnHttpsAndNeverReachThisMachineOrItsNetwork) {
    LoopbackHttpServer plain([](const LoopbackRequest&) {
        LoopbackResponse response;
        response.body = "secret";
        return response;
    });
    LoopbackHttpServer server(RedirectingHandler({
                                  {"/to-plain", plain.Url("/secret")},
                                  {"/to-self", "https://127.0.0.1:{port}/reached"},
                                  {"/to-localhost", "https://localhost:{port}/reached"},
                                  {"/to-v6", "https://[::1]:{port}/reached"},
                                  {"/to-mapped", "https://[::ffff:127.0.0.1]:{port}/reached"},
                                  {"/to-private", "https://10.255.255.1/reached"},
                                  {"/to-link-local", "https://169.254.169.254/latest/meta-data"},
                                  {"/to-decimal", "https://2130706433:{port}/reached"},
                              }),
                              LoopbackHttpServer::Scheme::Https);
    LocalTransfer transfer;
    transfer.SetCaFile(server.CaFile());
    transfer.SetMaxRedirects(5);
    // Caps how long any case can spend connecting, in case a connection is started toward an
    // address that never answers.
    transfer.SetConnectTimeoutMs(10000);
    transfer.Open("GET", server.Url("/page"));
    ASSERT_TRUE(transfer.Send(nullptr, 0));  // the first hop may reach the tests' server
    EXPECT_EQ(BodyText(transfer), "page");
    for (const char* target : {"/to-plain", "/to-self", "/to-localhost", "/to-v6", "/to-mapped",
                               "/to-private", "/to-link-local", "/to-decimal"}) {
        transfer.Open("GET", server.Url(target));
        EXPECT_FALSE(transfer.Send(nullptr, 0)) << target;
        EXPECT_EQ(BodyText(transfer), "") << target;
    }
    // The plain server recorded nothing, so the http redirect was refused before any connection
    // was made to it.
    EXPECT_TRUE(plain.Requests().empty());
    for (const LoopbackRequest& request : server.Requests())
        EXPECT_NE(request.target, "/reached");

    // A transfer of the program goes where the system sends it, this machine included; from
    // there a redirect may stay on this machine, and reaches no other kind of network.
    HttpTransfer program;
    program.SetCaFile(server.CaFile());
    program.SetMaxRedirects(5);
    // The localhost URL goes through the system resolver like any other first hop.
    for (const std::string& url : {server.Url("/page"), "https://localhost:" +
                                                            std::to_string(server.Port()) + "/"}) {
        program.Open("GET", url);
        EXPECT_TRUE(program.Send(nullptr, 0)) << url;
        EXPECT_EQ(BodyText(program), "page") << url;
    }
    program.Open("GET", server.Url("/to-self"));
    EXPECT_TRUE(program.Send(nullptr, 0));
    for (const char* target : {"/to-plain", "/to-private", "/to-link-local"}) {
        program.Open("GET", server.Url(target));
        EXPECT_FALSE(program.Send(nullptr, 0)) << target;
    }
    EXPECT_TRUE(plain.Requests().empty());
}

// Restores an environment variable when it goes.
class ScopedEnv {
  public:
    // Saves any previous value before the change; a null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable twice, each time from a stale saved value.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object. The tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(HttpTransfer, GoesThroughTheEnvironmentsProxyAndRefusesRedirectsWrittenAsLocalHosts) {
    LoopbackHttpServer server(RedirectingHandler({
                                  {"/to-self", "https://127.0.0.1:{port}/reached"},
                                  {"/to-localhost", "https://LocalHost.:{port}/reached"},
                                  {"/to-v6", "https://[::1]:{port}/reached"},
                                  {"/to-decimal", "https://2130706433:{port}/reached"},
                                  {"/to-private", "https://10.1.2.3:{port}/"},
                                  {"/to-fake-ip", "https://198.18.0.7:{port}/"},
                              }),
                              LoopbackHttpServer::Scheme::Https);
    LoopbackConnectProxy proxy;
    // As a user's environment names it; the servers' own no_proxy is lifted meanwhile.
    const ScopedEnv https("https_proxy", proxy.Url().c_str());
    // Both spellings are cleared so loopback hosts are not exempt from the proxy during this test.
    const ScopedEnv lower("no_proxy", nullptr);
    const ScopedEnv upper("NO_PROXY", nullptr);

    HttpTransfer transfer;
    transfer.SetCaFile(server.CaFile());
    transfer.SetMaxRedirects(5);
    transfer.Open("GET", server.Url("/page"));
    ASSERT_TRUE(transfer.Send(nullptr, 0));
    EXPECT_EQ(BodyText(transfer), "page");
    // The proxy records each CONNECT target as host:port.
    const std::string first = "127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(proxy.Targets(), std::vector<std::string>{first});
    for (const char* target :
         {"/to-self", "/to-localhost", "/to-v6", "/to-decimal", "/to-private", "/to-fake-ip"}) {
        transfer.Open("GET", server.Url(target));
        EXPECT_FALSE(transfer.Send(nullptr, 0)) << target;
    }
    // Each redirect was refused before its tunnel was asked for.
    EXPECT_EQ(proxy.Targets(), std::vector<std::string>(7, first));
    for (const LoopbackRequest& request : server.Requests())
        EXPECT_NE(request.target, "/reached");
}

TEST(HttpTransfer, KeepsCookiesInAFileThatOnlyItsOwnerReads) {
    // The process id in the name keeps concurrent test runs from sharing the file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tolvane-cookies-" + std::to_string(::getpid()) + ".txt"))
                                 .string();
    std::filesystem::remove(path);
    LoopbackHttpServer server([](const LoopbackRequest& request) {
        LoopbackResponse response;
        if (request.target == "/set") {
            response.headers = {{"Set-Cookie", "sid=abc; Path=/"}};
        } else {
            response.body = request.Header("Cookie");
        }
        return response;
    });
    {
        LocalTransfer first;
        first.SetCookieFile(path);
        first.Open("GET", server.Url("/set"));
        ASSERT_TRUE(first.Send(nullptr, 0));
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    LocalTransfer next;  // a later transfer with the same file sends the cookie
    next.SetCookieFile(path);
    next.Open("GET", server.Url("/echo"));
    ASSERT_TRUE(next.Send(nullptr, 0));
    EXPECT_EQ(BodyText(next), "sid=abc");

    // Without a cookie file, no Cookie header is sent and the echoed body is empty.
    LocalTransfer without;
    without.Open("GET", server.Url("/echo"));
    ASSERT_TRUE(without.Send(nullptr, 0));
    EXPECT_EQ(BodyText(without), "");
    std::filesystem::remove(path);
}

// Answers every report with `answer` once `armed` is set, and counts the reports.
class AbortingObserver : public TransferObserver {
  public:
    // onBody picks which callback aborts: progress when false, body data when true.
    int32_t OnProgress(int64_t, int64_t, int64_t, int64_t) override {
        ++progressReports;
        return armed.load() && !onBody ? 1 : 0;
    }
    int32_t OnBodyData(int64_t pieceBytes, int64_t bodyBytes) override {
        bodyBytesSeen = bodyBytes;
        lastPiece = pieceBytes;
        return armed.load() && onBody ? 1 : 0;
    }
    // Atomic because the server thread sets it while Send's thread reads it in the callbacks. The
    // other counters are only touched on the test's thread.
    std::atomic<bool> armed{false};
    bool onBody = false;
    int progressReports = 0;
    int64_t bodyBytesSeen = 0;
    int64_t lastPiece = 0;
};

// Progress reports keep coming while the peer is silent, so the first report after the server arms
// the observer returns 1 and ends Send. The 600-second limit rules out a time-out as the cause.
TEST(HttpTransfer, AnObserverAbortsAStalledTransfer) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    AbortingObserver observer;
    LoopbackHttpServer server([&](const LoopbackRequest&) {
        observer.armed = true;  // the request is in: the server now stalls until released
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
        return LoopbackResponse();
    });
    LocalTransfer transfer;
    transfer.SetTimeoutSeconds(600);
    transfer.SetObserver(&observer);
    transfer.Open("GET", server.Url("/stall"));
    EXPECT_FALSE(transfer.Send(nullptr, 0));
    {
        // The server was still holding the response: only the abort can have ended the send.
        std::lock_guard lock(mutex);
        EXPECT_FALSE(released);
        EXPECT_TRUE(observer.armed);
        // Releasing the handler lets the server thread finish, so the server can be destroyed when
        // the test ends.
        released = true;
    }
    changed.notify_all();
}

TEST(HttpTransfer, AnObserverSeesTheBodyArriveAndCanRefuseIt) {
    LoopbackHttpServer server([](const LoopbackRequest&) {
        LoopbackResponse response;
        response.body = "0123456789";
        return response;
    });
    LocalTransfer transfer;
    AbortingObserver observer;
    observer.onBody = true;
    transfer.SetObserver(&observer);
    transfer.Open("GET", server.Url("/"));
    ASSERT_TRUE(transfer.Send(nullptr, 0));
    EXPECT_EQ(observer.bodyBytesSeen, 10);
    EXPECT_GE(observer.progressReports, 1);

    // Arming makes the first OnBodyData return 1. The check below expects the 10-byte body to
    // arrive as one piece.
    observer.armed = true;
    EXPECT_FALSE(transfer.Send(nullptr, 0));
    EXPECT_EQ(observer.lastPiece, 10);
}

TEST(HttpTransfer, FailsOnABodyThatDecodesPastTheLimit) {
    // kMaxResponseBytes + 1 zero bytes (64 MiB plus one) must compress to less than 1 MiB, so only
    // decoding can push the body past the limit.
    const std::string bomb =
        CompressForTest(std::string(HttpTransfer::kMaxResponseBytes + 1, '\0'), true);
    ASSERT_LT(bomb.size(), 1u << 20);
    LoopbackHttpServer server([&bomb](const LoopbackRequest&) {
        LoopbackResponse response;
        response.headers = {{"Content-Encoding", "gzip"}};
        response.body = bomb;
        return response;
    });
    LocalTransfer transfer;
    transfer.SetAcceptEncoding("gzip, deflate");
    transfer.Open("GET", server.Url("/"));
    EXPECT_FALSE(transfer.Send(nullptr, 0));
    // Whatever was kept before the failure never exceeds the limit.
    EXPECT_LE(transfer.ResponseBody().size(), HttpTransfer::kMaxResponseBytes);
}

TEST(HttpTransfer, SendsTheBodyWithAnyMethodButGet) {
    LoopbackHttpServer server([](const LoopbackRequest& request) {
        LoopbackResponse response;
        response.body = request.method + " " + request.body;
        return response;
    });
    LocalTransfer transfer;
    const uint8_t bytes[] = {'x', 'y'};
    struct Case {
        std::string method;
        const uint8_t* body;
        std::string expected;
    };
    // GET ignores a given body, and an empty method acts as GET. POST with a null body sends an
    // empty one, and PUT sends its body like POST.
    const Case cases[] = {
        {"GET", bytes, "GET "}, {"", nullptr, "GET "}, {"POST", bytes, "POST xy"},
        {"POST", nullptr, "POST "}, {"PUT", bytes, "PUT xy"},
    };
    for (const auto& c : cases) {
        transfer.Open(c.method, server.Url("/"));
        ASSERT_TRUE(transfer.Send(c.body, c.body ? sizeof bytes : 0)) << c.method;
        EXPECT_EQ(BodyText(transfer), c.expected);
    }
}

}  // namespace
}  // namespace tolvane
