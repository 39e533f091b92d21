#include "platform/x11/display_loss.h"

#include <poll.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tolvane {
namespace {

std::mutex g_lock;
std::function<void()> g_onLost;  // guarded by g_lock

// Called by Xlib when the connection of a display broke; Xlib would end the process once it
// returns, so it does not return.
int OnIoError(Display* display) {
    std::fprintf(stderr, "Tolvane: the connection to the X display %s broke.\n",
                 DisplayString(display));
    ReportDisplayLost();
}

}  // namespace

void SetDisplayLostHandler(std::function<void()> onLost) {
    std::lock_guard hold(g_lock);
    g_onLost = std::move(onLost);
    XSetIOErrorHandler(&OnIoError);
}

int DisplayFileDescriptor(void* display) {
    return XConnectionNumber(static_cast<Display*>(display));
}

bool DisplayConnectionClosed(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void ReportDisplayLost() {
    std::function<void()> onLost;
    {
        std::lock_guard hold(g_lock);
        onLost = g_onLost;
    }
    if (onLost) onLost();
    std::exit(1);  // a handler that returned, or none: what Xlib would do
}

}  // namespace tolvane
