/*
 * Serves one HTTP/1.1 request per connection, over plain TCP or a TLS session created from the
 * server's context. Serve reads until the end of the head, parses it, reads a body when
 * Content-Length is present, records the request under the mutex, and then writes the handler's
 * response. After that it half-closes the connection and drains it until the client closes.
 * MakeServerContext builds the self-signed identity once per HTTPS server. CompressForTest is
 * independent of the server and produces encoded bodies for responses.
 */
#include "platform/http/testing/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tolvane {
namespace {

// Every poll is bounded by this slice, so reads notice stopping() within 50 ms.
constexpr int kPollSliceMs = 50;
// This caps how much is buffered while waiting for a head, and how much is drained after the
// response.
constexpr size_t kMaxHeadBytes = 1 << 20;

// Compares two names, ignoring ASCII letter case only: 'A' to 'Z' are shifted by 32 to lower case,
// and other bytes must match exactly.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Strips spaces and tabs from both ends; an all-blank value becomes empty.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// One served connection: the socket, and the TLS session on it for HTTPS.
struct Link {
    int fd;
    SSL* ssl;  // null for plain HTTP
};

// Reads what is available into `buffer`; false at end of stream, on an error or when stopping.
bool ReadSome(const Link& link, std::string& buffer, const std::atomic<bool>& stopping) {
    while (!stopping.load()) {
        // Decrypted bytes already held inside the SSL object do not make the socket readable, so
        // poll is skipped while any are pending.
        if (link.ssl == nullptr || SSL_pending(link.ssl) == 0) {
            pollfd p{link.fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, kPollSliceMs);
            if (ready < 0) return false;
            if (ready == 0) continue;
        }
        char chunk[16384];
        const ssize_t n = link.ssl ? SSL_read(link.ssl, chunk, sizeof chunk)
                                   : ::recv(link.fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            // SSL_ERROR_WANT_READ means a TLS record is not complete yet, so the loop waits for
            // more socket data instead of failing.
            if (link.ssl && SSL_get_error(link.ssl, static_cast<int>(n)) == SSL_ERROR_WANT_READ)
                continue;
            return false;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        // Returns after one chunk, and callers loop until they have what they need.
        return true;
    }
    return false;
}

// Gives up without a report on the first failed write, because the handler's response has no one
// else to tell.
void WriteAll(const Link& link, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = link.ssl ? SSL_write(link.ssl, data.data(), static_cast<int>(data.size()))
                                   : ::send(link.fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        data.remove_prefix(static_cast<size_t>(n));
    }
}

// The request line is split at its first two spaces. For example, "GET /a?b HTTP/1.1" gives method
// "GET" and target "/a?b". Each later line is split at its first colon, and lines without a colon
// are skipped.
void ParseHead(LoopbackRequest& request) {
    size_t lineStart = 0;
    bool first = true;
    while (lineStart < request.head.size()) {
        size_t lineEnd = request.head.find("\r\n", lineStart);
        // The head excludes the final blank line, so its last line has no CRLF and runs to the
        // end.
        if (lineEnd == std::string::npos) lineEnd = request.head.size();
        const std::string_view line(request.head.data() + lineStart, lineEnd - lineStart);
        if (first) {
            const size_t a = line.find(' ');
            const size_t b = line.find(' ', a + 1);
            request.method = std::string(line.substr(0, a));
            if (a != std::string_view::npos) request.target = std::string(line.substr(a + 1, b - a - 1));
            first = false;
        } else {
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                request.headers.emplace_back(std::string(line.substr(0, colon)),
                                             std::string(Trim(line.substr(colon + 1))));
            }
        }
        // Skips the CRLF, which moves past the end on the last line and ends the loop.
        lineStart = lineEnd + 2;
    }
}

// A key and a self-signed certificate for 127.0.0.1 and "localhost", valid from an hour ago for
// a day; the certificate is also written to `pemPath`.
SSL_CTX* MakeServerContext(const std::string& pemPath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    bool made = key && cert && context;
    if (made) {
        // X509 versions count from zero, so 2 makes this a version 3 certificate, which can carry
        // the subject alternative name extension.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(::getpid()));
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        // The certificate is both issuer and subject, which makes it self-signed; the client
        // trusts it through CaFile.
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* names =
            X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        made = names && X509_add_ext(cert, names, -1) == 1 && X509_sign(cert, key, EVP_sha256()) > 0 &&
               SSL_CTX_use_certificate(context, cert) == 1 &&
               SSL_CTX_use_PrivateKey(context, key) == 1;
        X509_EXTENSION_free(names);
    }
    if (made) {
        FILE* pem = std::fopen(pemPath.c_str(), "w");
        made = pem && PEM_write_X509(pem, cert) == 1;
        if (pem) made = std::fclose(pem) == 0 && made;
    }
    // The context holds its own references to the certificate and key, so the local ones are
    // released whether or not setup succeeded.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!made) {
        SSL_CTX_free(context);
        throw std::runtime_error("TLS set-up");
    }
    return context;
}

}  // namespace

struct LoopbackHttpServer::Tls {
    explicit Tls(const std::string& pemPath) : context(MakeServerContext(pemPath)) {}
    ~Tls() { SSL_CTX_free(context); }
    Tls(const Tls&) = delete;
    Tls& operator=(const Tls&) = delete;
    SSL_CTX* context;
};

std::string LoopbackRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameLetters(key, name)) return value;
    }
    return {};
}

bool LoopbackRequest::HasHeader(std::string_view name) const {
    for (const auto& header : headers) {
        if (SameLetters(header.first, name)) return true;
    }
    return false;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, Scheme scheme)
    : handler_(std::move(handler)) {
    if (scheme == Scheme::Https) {
        // The process-wide counter gives each HTTPS server in a process its own PEM file.
        static std::atomic<int> made{0};
        caFile_ = "/tmp/tolvane-loopback-" + std::to_string(::getpid()) + "-" +
                  std::to_string(made++) + ".pem";
        tls_ = std::make_unique<Tls>(caFile_);
    }
    // A proxy named in the environment must never see, or carry, the tests' loopback traffic.
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    // Accepting starts last, so connection threads see handler_ and tls_ already set.
    listener_.Start([this](int connection) { Serve(connection); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    if (!caFile_.empty()) ::unlink(caFile_.c_str());
}

std::string LoopbackHttpServer::Url(std::string_view target) const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(listener_.Port()) +
           std::string(target);
}

std::vector<LoopbackRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::Serve(int connection) {
    Link link{connection, nullptr};
    if (tls_) {
        link.ssl = SSL_new(tls_->context);
        // A failed handshake closes the connection without recording a request.
        if (link.ssl == nullptr || SSL_set_fd(link.ssl, connection) != 1 ||
            SSL_accept(link.ssl) != 1) {
            SSL_free(link.ssl);
            ::close(connection);
            return;
        }
    }
    // Used by the early exits; the normal path below also waits for the client before closing.
    const auto end = [&link] {
        if (link.ssl) {
            SSL_shutdown(link.ssl);
            SSL_free(link.ssl);
        }
        ::close(link.fd);
    };
    std::string buffer;
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        // The size cap is checked before each read, so a head may exceed it by at most one chunk
        // before the connection is dropped.
        if (buffer.size() > kMaxHeadBytes || !ReadSome(link, buffer, listener_.stopping())) {
            end();
            return;
        }
    }
    LoopbackRequest request;
    request.head = buffer.substr(0, headEnd);
    ParseHead(request);
    // Whatever followed the blank line in the buffer is the start of the body.
    buffer.erase(0, headEnd + 4);
    if (request.HasHeader("Content-Length")) {
        request.hasContentLength = true;
        // A value that is not a number parses as 0, so the body is then empty. If the stream ends
        // early, the body is shorter than the stated length.
        const size_t length = std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
        while (buffer.size() < length && ReadSome(link, buffer, listener_.stopping())) {
        }
        request.body = buffer.substr(0, length);
    }
    {
        std::lock_guard lock(mutex_);
        // The request is recorded before the handler runs, so a test sees it even while the
        // handler blocks.
        requests_.push_back(request);
    }

    const LoopbackResponse response = handler_(request);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    if (response.contentLength) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (request.method != "HEAD") out += response.body;
    WriteAll(link, out);
    // The TLS close notice and the TCP half-close tell the client that the response is over, while
    // the socket can still receive until the client closes.
    if (link.ssl) SSL_shutdown(link.ssl);
    ::shutdown(connection, SHUT_WR);
    // Let the client read everything before the socket goes away.
    std::string rest;
    // Draining continues until the client closes or stopping is raised, capped at kMaxHeadBytes.
    while (ReadSome(link, rest, listener_.stopping()) && rest.size() < kMaxHeadBytes) {
    }
    if (link.ssl) SSL_free(link.ssl);
    ::close(connection);
}

std::string CompressForTest(std::string_view bytes, bool gzip) {
    z_stream stream{};
    // windowBits 31 is 15 plus 16, which selects the gzip wrapper; 15 selects the zlib wrapper. A
    // memLevel of 9 uses the most memory.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 9,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound sizes the output so that a single Z_FINISH call can complete the stream.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // The output is trimmed to the bytes actually written before any error is raised.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

}  // namespace tolvane
