#include "platform/http/http_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

#include "platform/http/testing/loopback_http_server.h"

namespace tolvane {
namespace {

std::string BodyText(const HttpTransfer& transfer) {
    const auto& body = transfer.ResponseBody();
    return std::string(body.begin(), body.end());
}

LoopbackResponse Redirect(std::string location) {
    LoopbackResponse response;
    response.status = 302;
    response.reason = "Found";
    response.headers = {{"Location", std::move(location)}};
    return response;
}

TEST(HttpTransfer, SpeaksOnlyHttpAndHttpsAlsoAcrossRedirects) {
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
    HttpTransfer transfer;
    transfer.SetMaxRedirects(5);
    struct Case {
        std::string url;
        bool succeeds;
    };
    const Case cases[] = {
        {server.Url("/to-ok"), true},   {server.Url("/to-ftp"), false},
        {server.Url("/to-file"), false}, {"file:///etc/hostname", false},
        {"ftp" + server.Url("/").substr(4), false}, {"", false},
    };
    for (const auto& c : cases) {
        transfer.Open("GET", c.url);
        EXPECT_EQ(transfer.Send(nullptr, 0), c.succeeds) << c.url;
        EXPECT_EQ(BodyText(transfer), c.succeeds ? "fine" : "") << c.url;
    }
}

TEST(HttpTransfer, KeepsCookiesInAFileThatOnlyItsOwnerReads) {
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
        HttpTransfer first;
        first.SetCookieFile(path);
        first.Open("GET", server.Url("/set"));
        ASSERT_TRUE(first.Send(nullptr, 0));
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    HttpTransfer next;  // a later transfer with the same file sends the cookie
    next.SetCookieFile(path);
    next.Open("GET", server.Url("/echo"));
    ASSERT_TRUE(next.Send(nullptr, 0));
    EXPECT_EQ(BodyText(next), "sid=abc");

    HttpTransfer without;
    without.Open("GET", server.Url("/echo"));
    ASSERT_TRUE(without.Send(nullptr, 0));
    EXPECT_EQ(BodyText(without), "");
    std::filesystem::remove(path);
}

// Answers every report with `answer` once `armed` is set, and counts the reports.
class AbortingObserver : public TransferObserver {
  public:
    int32_t OnProgress(int64_t, int64_t, int64_t, int64_t) override {
        ++progressReports;
        return armed.load() && !onBody ? 1 : 0;
    }
    int32_t OnBodyData(int64_t pieceBytes, int64_t bodyBytes) override {
        bodyBytesSeen = bodyBytes;
        lastPiece = pieceBytes;
        return armed.load() && onBody ? 1 : 0;
    }
    std::atomic<bool> armed{false};
    bool onBody = false;
    int progressReports = 0;
    int64_t bodyBytesSeen = 0;
    int64_t lastPiece = 0;
};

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
    HttpTransfer transfer;
    transfer.SetTimeoutSeconds(600);
    transfer.SetObserver(&observer);
    transfer.Open("GET", server.Url("/stall"));
    EXPECT_FALSE(transfer.Send(nullptr, 0));
    {
        // The server was still holding the response: only the abort can have ended the send.
        std::lock_guard lock(mutex);
        EXPECT_FALSE(released);
        EXPECT_TRUE(observer.armed);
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
    HttpTransfer transfer;
    AbortingObserver observer;
    observer.onBody = true;
    transfer.SetObserver(&observer);
    transfer.Open("GET", server.Url("/"));
    ASSERT_TRUE(transfer.Send(nullptr, 0));
    EXPECT_EQ(observer.bodyBytesSeen, 10);
    EXPECT_GE(observer.progressReports, 1);

    observer.armed = true;
    EXPECT_FALSE(transfer.Send(nullptr, 0));
    EXPECT_EQ(observer.lastPiece, 10);
}

TEST(HttpTransfer, FailsOnABodyThatDecodesPastTheLimit) {
    const std::string bomb =
        CompressForTest(std::string(HttpTransfer::kMaxResponseBytes + 1, '\0'), true);
    ASSERT_LT(bomb.size(), 1u << 20);
    LoopbackHttpServer server([&bomb](const LoopbackRequest&) {
        LoopbackResponse response;
        response.headers = {{"Content-Encoding", "gzip"}};
        response.body = bomb;
        return response;
    });
    HttpTransfer transfer;
    transfer.SetAcceptEncoding("gzip, deflate");
    transfer.Open("GET", server.Url("/"));
    EXPECT_FALSE(transfer.Send(nullptr, 0));
    EXPECT_LE(transfer.ResponseBody().size(), HttpTransfer::kMaxResponseBytes);
}

TEST(HttpTransfer, SendsTheBodyWithAnyMethodButGet) {
    LoopbackHttpServer server([](const LoopbackRequest& request) {
        LoopbackResponse response;
        response.body = request.method + " " + request.body;
        return response;
    });
    HttpTransfer transfer;
    const uint8_t bytes[] = {'x', 'y'};
    struct Case {
        std::string method;
        const uint8_t* body;
        std::string expected;
    };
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
