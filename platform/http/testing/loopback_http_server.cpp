#include "platform/http/testing/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace tolvane {
namespace {

constexpr int kPollSliceMs = 50;
constexpr size_t kMaxHeadBytes = 1 << 20;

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

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Reads what is available into `buffer`; false at end of stream, on an error or when stopping.
bool ReadSome(int fd, std::string& buffer, const std::atomic<bool>& stopping) {
    while (!stopping.load()) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollSliceMs);
        if (ready < 0) return false;
        if (ready == 0) continue;
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }
    return false;
}

void WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        data.remove_prefix(static_cast<size_t>(n));
    }
}

void ParseHead(LoopbackRequest& request) {
    size_t lineStart = 0;
    bool first = true;
    while (lineStart < request.head.size()) {
        size_t lineEnd = request.head.find("\r\n", lineStart);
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
        lineStart = lineEnd + 2;
    }
}

}  // namespace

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

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    // A proxy named in the environment must never see, or carry, the tests' loopback traffic.
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    int wake[2];
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("socket");
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("bind");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stopping_ = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);
    acceptor_.join();
    for (std::thread& connection : connections_)
        connection.join();
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::string LoopbackHttpServer::Url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

std::vector<LoopbackRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::AcceptLoop() {
    while (!stopping_.load()) {
        pollfd p[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0) break;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // Only this thread adds connection threads; the destructor joins them after this loop.
        connections_.emplace_back([this, connection] { Serve(connection); });
    }
}

void LoopbackHttpServer::Serve(int connection) {
    std::string buffer;
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHeadBytes || !ReadSome(connection, buffer, stopping_)) {
            ::close(connection);
            return;
        }
    }
    LoopbackRequest request;
    request.head = buffer.substr(0, headEnd);
    ParseHead(request);
    buffer.erase(0, headEnd + 4);
    if (request.HasHeader("Content-Length")) {
        request.hasContentLength = true;
        const size_t length = std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
        while (buffer.size() < length && ReadSome(connection, buffer, stopping_)) {
        }
        request.body = buffer.substr(0, length);
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }

    const LoopbackResponse response = handler_(request);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    if (response.contentLength) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (request.method != "HEAD") out += response.body;
    WriteAll(connection, out);
    ::shutdown(connection, SHUT_WR);
    // Let the client read everything before the socket goes away.
    std::string rest;
    while (ReadSome(connection, rest, stopping_) && rest.size() < kMaxHeadBytes) {
    }
    ::close(connection);
}

std::string CompressForTest(std::string_view bytes, bool gzip) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 9,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

}  // namespace tolvane
