#include "platform/http/testing/loopback_connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tolvane {
namespace {

// Every wait is cut into slices of this length, so the loops check stopping() at least this often.
constexpr int kTunnelPollMs = 50;

// Sends all of `data`; false when the peer is gone.
bool SendAll(int fd, const char* data, size_t size) {
    // send may take only part of the data, so the loop advances past what was sent. MSG_NOSIGNAL
    // makes a closed peer return an error instead of raising SIGPIPE.
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A socket connected to 127.0.0.1 at `port`; -1 when refused.
int ConnectLoopback(uint16_t port) {
    // A failed socket() also yields -1, the same result as a refused connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

}  // namespace

LoopbackConnectProxy::LoopbackConnectProxy() {
    listener_.Start([this](int connection) { Serve(connection); });
}

LoopbackConnectProxy::~LoopbackConnectProxy() = default;

std::string LoopbackConnectProxy::Url() const {
    return "http://127.0.0.1:" + std::to_string(listener_.Port());
}

// Returns a copy taken under the lock, so a caller never sees the vector while a connection thread
// appends to it.
std::vector<std::string> LoopbackConnectProxy::Targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

void LoopbackConnectProxy::Serve(int client) {
    // The request head: "CONNECT host:port HTTP/1.1" and its header lines.
    std::string head;
    // The loop stops at the blank line, at 64 KiB, at end of stream or when stopping. A poll
    // timeout only re-checks these conditions.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
           !listener_.stopping().load()) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, kTunnelPollMs) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        head.append(chunk, static_cast<size_t>(n));
    }
    const size_t end = head.find("\r\n\r\n");
    // For "CONNECT example.com:443 HTTP/1.1", space is 7 and second is 23, so the target is
    // substr(8, 15), which is "example.com:443".
    const size_t space = head.find(' ');
    const size_t second = head.find(' ', space + 1);
    int server = -1;
    if (end != std::string::npos && head.compare(0, space, "CONNECT") == 0 &&
        second != std::string::npos) {
        const std::string target = head.substr(space + 1, second - space - 1);
        {
            std::lock_guard lock(mutex_);
            // The target is recorded before connecting, so a refused tunnel still shows up in
            // Targets.
            targets_.push_back(target);
        }
        // The port is taken after the last colon, so "[::1]:8080" gives 8080. The host is ignored.
        // A non-numeric port gives 0, which the range check rejects.
        const size_t colon = target.rfind(':');
        const int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
        if (port > 0 && port < 65536) server = ConnectLoopback(static_cast<uint16_t>(port));
    }
    static constexpr char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    static constexpr char kFailed[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    if (server < 0) {
        SendAll(client, kFailed, sizeof kFailed - 1);
        ::close(client);
        return;
    }
    // Bytes that arrived in the same reads as the head, after its blank line, belong to the tunnel
    // and go to the server first.
    bool open = SendAll(client, kEstablished, sizeof kEstablished - 1) &&
                SendAll(server, head.data() + end + 4, head.size() - end - 4);
    while (open && !listener_.stopping().load()) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, kTunnelPollMs) <= 0) continue;
        // revents also reports a hang-up or an error, and the recv that follows then returns 0 or
        // less, which ends the tunnel for both sides.
        for (int k = 0; k < 2 && open; ++k) {
            if (p[k].revents == 0) continue;
            char chunk[16384];
            const ssize_t n = ::recv(p[k].fd, chunk, sizeof chunk, 0);
            // Data read from one socket is written to the other, since k and 1 - k index the pair.
            open = n > 0 && SendAll(p[1 - k].fd, chunk, static_cast<size_t>(n));
        }
    }
    ::close(server);
    ::close(client);
}

}  // namespace tolvane
