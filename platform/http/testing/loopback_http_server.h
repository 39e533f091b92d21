// LoopbackHttpServer: a small HTTP/1.1 server for tests, listening on 127.0.0.1 on a port the
// system picks, in plain HTTP or in HTTPS. Every connection is served on a thread of its own: the
// request is read whole (head and a Content-Length body), kept as received, handed to the test's
// handler, and its response is written with "Connection: close". Nothing but loopback is ever
// touched.
//
// An HTTPS server makes a key and a certificate of its own for 127.0.0.1 and "localhost", valid
// for a day, and writes the certificate to a file (CaFile) for the client to trust; the file goes
// with the server.
//
// Constructing one sets no_proxy (and NO_PROXY) to 127.0.0.1, so that clients bypass any proxy
// the environment names: do it before client threads start.
//
// Thread-safe: Port, Url and Requests may be called from any thread while requests are served.
// The destructor stops accepting, waits for every connection thread and may therefore wait for
// a handler that blocks: a handler that waits for the test must be released first.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http/testing/loopback_listener.h"

namespace tolvane {

struct LoopbackRequest {
    std::string method;
    std::string target;  // as written in the request line ("/path?query")
    std::string head;    // the request line and header lines exactly as received, up to the
                         // blank line (excluded)
    std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
    bool hasContentLength = false;
    std::string body;

    // The value of the first header of that name (any letter case); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

struct LoopbackResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Adds "Content-Length" for the body; without it the body ends when the connection closes.
    bool contentLength = true;
};

class LoopbackHttpServer {
  public:
    using Handler = std::function<LoopbackResponse(const LoopbackRequest&)>;
    enum class Scheme { Http, Https };

    explicit LoopbackHttpServer(Handler handler, Scheme scheme = Scheme::Http);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    uint16_t Port() const { return listener_.Port(); }
    // "http://127.0.0.1:<port>" (or "https://...") followed by the target ("/x?y").
    std::string Url(std::string_view target) const;
    // The PEM file of the certificate an HTTPS server shows; empty for plain HTTP.
    const std::string& CaFile() const { return caFile_; }
    // Every request received so far, in the order their heads were complete.
    std::vector<LoopbackRequest> Requests() const;

  private:
    struct Tls;
    void Serve(int connection);

    Handler handler_;
    mutable std::mutex mutex_;
    std::vector<LoopbackRequest> requests_;
    std::unique_ptr<Tls> tls_;  // null for plain HTTP
    std::string caFile_;
    // Last: its connection threads end before the members above go.
    LoopbackListener listener_;
};

// The bytes compressed as a gzip member (`gzip` true) or as a zlib stream (the "deflate"
// content encoding), for response bodies.
std::string CompressForTest(std::string_view bytes, bool gzip);

}  // namespace tolvane
