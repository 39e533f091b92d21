/*
 * Binds a loopback TCP socket at construction, and on Start runs an accepting thread that starts
 * one thread per accepted connection. A pipe wakes that thread: the destructor raises stopping_,
 * writes one byte to the pipe, joins the acceptor, then joins every connection thread before
 * closing the descriptors.
 */
#include "platform/http/testing/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tolvane {

LoopbackListener::LoopbackListener() {
    int wake[2];
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("socket");
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("bind");
    }
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    // stopping_ is raised before the wake byte, so the acceptor and the connection threads all see
    // it.
    stopping_ = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);
    if (acceptor_.joinable()) acceptor_.join();
    // Connection threads are joined only after the acceptor ends, because the acceptor is the only
    // thread that adds to the vector.
    for (std::thread& connection : connections_) connection.join();
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void LoopbackListener::Start(Serve serve) {
    serve_ = std::move(serve);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

void LoopbackListener::AcceptLoop() {
    while (!stopping_.load()) {
        pollfd p[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // The poll waits with no time limit and returns when a connection arrives or the wake byte
        // is written.
        if (::poll(p, 2, -1) < 0) continue;
        // The wake pipe is checked first, so a connection arriving at shutdown is not accepted.
        if (p[1].revents != 0) break;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        connections_.emplace_back([this, connection] { serve_(connection); });
    }
}

}  // namespace tolvane
