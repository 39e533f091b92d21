#include "platform/x11/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tolvane {
namespace {

// How long a TCP server gets to answer the second look (the connection itself already waited).
constexpr int kTcpAnswerMs = 3000;

// X displays listen on port 6000 + their number.
constexpr int kX11TcpPortBase = 6000;

struct Closer {
    void operator()(int* fd) const {
        if (*fd >= 0) ::close(*fd);
        delete fd;
    }
};
using Socket = std::unique_ptr<int, Closer>;

// Connects a local socket of display `number`: the abstract name first, as the X library does,
// then the file. 0, or the errno of the file's connect.
int ConnectLocal(int number) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (const bool abstract : {true, false}) {
        Socket fd(new int(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)));
        if (*fd < 0) return errno;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        if (::connect(*fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return 0;
        if (!abstract) return errno;
    }
    return ECONNREFUSED;
}

// Connects to `host` on the display's TCP port, within kTcpAnswerMs for each address. 0, or the
// errno of the last try.
int ConnectTcp(const std::string& host, int number) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(kX11TcpPortBase + number);
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return EHOSTUNREACH;
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> hold(found, &::freeaddrinfo);
    int last = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        Socket fd(new int(
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol)));
        if (*fd < 0) {
            last = errno;
            continue;
        }
        if (::connect(*fd, a->ai_addr, a->ai_addrlen) == 0) return 0;
        if (errno != EINPROGRESS) {
            last = errno;
            continue;
        }
        pollfd p{*fd, POLLOUT, 0};
        if (::poll(&p, 1, kTcpAnswerMs) != 1) {
            last = ETIMEDOUT;
            continue;
        }
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(*fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error == 0) return 0;
        last = error;
    }
    return last;
}

// Why a connection to `name` failed: a server listens there (it refused this process) or none
// does.
std::string ConnectionProblem(const std::string& name) {
    char* host = nullptr;
    int number = 0;
    if (xcb_parse_display(name.c_str(), &host, &number, nullptr) == 0)
        return "the name is not an X display's ([host]:number[.screen])";
    const std::string server = host != nullptr ? host : "";
    std::free(host);
    const bool local = server.empty() || server == "unix";
    const int error = local ? ConnectLocal(number) : ConnectTcp(server, number);
    if (error == 0) {
        return "the X server refused the connection (its access control admits neither this "
               "user nor a cookie of XAUTHORITY; the server's words, if any, are on the line "
               "above)";
    }
    if (local) {
        return "no X server listens on /tmp/.X11-unix/X" + std::to_string(number) + " (" +
               std::strerror(error) + ")";
    }
    return "no X server answers at " + server + " on TCP port " +
           std::to_string(kX11TcpPortBase + number) + " (" + std::strerror(error) + ")";
}

}  // namespace

std::shared_ptr<void> OpenXDisplay(const std::string& name, std::string& why) {
    if (name.empty()) {
        why = "no display is named (DISPLAY is not set)";
        return nullptr;
    }
    int screen = 0;
    std::shared_ptr<void> connection(xcb_connect(name.c_str(), &screen), [](void* c) {
        xcb_disconnect(static_cast<xcb_connection_t*>(c));
    });
    switch (xcb_connection_has_error(static_cast<xcb_connection_t*>(connection.get()))) {
        case 0:
            return connection;
        case XCB_CONN_CLOSED_PARSE_ERR:
            why = "the name is not an X display's ([host]:number[.screen])";
            return nullptr;
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            why = "the X server has no screen " + std::to_string(screen);
            return nullptr;
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            why = "out of memory";
            return nullptr;
        default:
            why = ConnectionProblem(name);
            return nullptr;
    }
}

}  // namespace tolvane
