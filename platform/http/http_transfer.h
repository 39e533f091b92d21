// HttpTransfer: one HTTP client handle on libcurl. Settings are made one call at a time and kept
// until reset; Open names the request and Send performs it and keeps the response body.
//
// Every transfer starts with http or https and follows redirects to https only; TLS peers and
// host names are always verified; no signal is used for time-outs (safe in any thread); a
// response body larger than kMaxResponseBytes fails the transfer instead of exhausting memory.
//
// The first request goes where the user's system sends it: to the address the resolver gives,
// whatever its range, or through the proxy the environment names (https_proxy, all_proxy and
// no_proxy, as libcurl reads them). A redirect, which the page decides, may reach the public
// internet or the kind of network the first request reached, nothing else (public_address.h):
// the address each connection is made to, and the one each request is sent over (a kept
// connection included), is checked. Through a proxy only the proxy's address is seen, so there a
// redirect reaches the proxy again or the public internet (past no_proxy), and one to a host
// written as a non-public address, or to localhost, is refused.
//
// Not thread-safe: one thread uses a transfer at a time. Any number of transfers may run at once
// on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/public_address.h"

namespace tolvane {

// What a transfer reports while it runs, on the thread that called Send. A non-zero answer to
// either call aborts the transfer (Send then fails).
class TransferObserver {
  public:
    virtual ~TransferObserver() = default;
    // Bytes expected and done so far, download then upload; 0 while unknown. Called at least
    // about once a second, also while the peer sends nothing.
    virtual int32_t OnProgress(int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal,
                               int64_t uploadNow) = 0;
    // A piece of the (decoded) response body arrived: its size and the body's size so far.
    virtual int32_t OnBodyData(int64_t pieceBytes, int64_t bodyBytes) = 0;
};

// Which hops of a transfer count an address of this machine as one of the public internet (tests,
// whose servers listen on 127.0.0.1): with FirstHop, a redirect from the tests' server to this
// machine is one from the public internet down to it.
enum class LoopbackUse { Never, FirstHop, EveryHop };

class HttpTransfer {
  public:
    static constexpr size_t kMaxResponseBytes = 64u << 20;

    HttpTransfer();
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Takes over the source's settings (headers, time-outs, encodings, redirects, cookie file,
    // method and URL). The observer and the response stay this transfer's own.
    void CopySettingsFrom(const HttpTransfer& source);
    // Back to the settings of a new transfer; the observer stays.
    void ResetSettings();

    // Null for none. The observer must outlive every Send made while it is set.
    void SetObserver(TransferObserver* observer) { observer_ = observer; }

    // Adds one "Name: value" line to every later request; lines accumulate until cleared.
    void AppendRequestHeader(std::string line);
    void ClearRequestHeaders();
    // Time allowed to connect, in milliseconds, and for the whole transfer, in seconds; 0 means
    // no limit.
    void SetConnectTimeoutMs(int64_t milliseconds) { settings_.connectTimeoutMs = milliseconds; }
    void SetTimeoutSeconds(int64_t seconds) { settings_.timeoutSeconds = seconds; }
    // The content encodings offered in Accept-Encoding ("gzip, deflate"); a response in one of
    // them is decoded before it reaches the body. Empty offers none.
    void SetAcceptEncoding(std::string encodings) { settings_.acceptEncoding = std::move(encodings); }
    // Follows up to `count` redirects (0: none); one more fails the transfer.
    void SetMaxRedirects(int32_t count) { settings_.maxRedirects = count; }
    // Counts loopback addresses as public on the first hop, or on every hop (tests). Never for a
    // new transfer.
    void SetLoopbackUse(LoopbackUse use) { settings_.loopbackUse = use; }
    // Every request goes through this proxy ("scheme://host:port"; "" for none) instead of the
    // one the environment names (tests). A new transfer uses the environment's.
    void SetProxy(std::string proxy) { settings_.proxy = std::move(proxy); }
    // TLS peers are verified against the authorities of this PEM file instead of the system's
    // (tests). Empty: the system's.
    void SetCaFile(std::string path) { settings_.caFile = std::move(path); }
    // Cookies are read from the file when a transfer starts and written back to it when one
    // ends. A missing file is created empty, readable by its owner alone; an existing one is
    // made so. Empty: no cookies.
    void SetCookieFile(std::string path);

    // The request Send performs: "GET" (or empty) sends no body; "POST" and any other method
    // send the body Send is given.
    void Open(std::string method, std::string url);
    // Performs the request; true when the exchange completed (whatever the HTTP status). A null
    // body sends none; a body of 0 bytes is sent as an empty body with Content-Length 0.
    bool Send(const uint8_t* body, size_t size);

    // The body of the last response, decoded; empty before the first Send.
    const std::vector<uint8_t>& ResponseBody() const { return response_; }

  private:
    struct Settings {
        std::vector<std::string> headers;
        int64_t connectTimeoutMs = 0;
        int64_t timeoutSeconds = 0;
        std::string acceptEncoding;
        int32_t maxRedirects = 0;
        std::string cookieFile;
        LoopbackUse loopbackUse = LoopbackUse::Never;
        std::string caFile;
        std::optional<std::string> proxy;
        std::string method;
        std::string url;
    };
    struct Curl;

    static size_t WriteBody(char* data, size_t size, size_t count, void* self);
    static int ReportProgress(void* self, int64_t downloadTotal, int64_t downloadNow,
                              int64_t uploadTotal, int64_t uploadNow);

    std::unique_ptr<Curl> curl_;
    Settings settings_;
    TransferObserver* observer_ = nullptr;
    std::vector<uint8_t> response_;
    // Of the running Send: requests sent so far (one per hop), the address the first one reached
    // and its kind, and whether a proxy may carry the requests.
    int32_t requestsSent_ = 0;
    AddressKind firstKind_ = AddressKind::Other;
    std::string firstAddress_;
    bool viaProxy_ = false;
};

}  // namespace tolvane
