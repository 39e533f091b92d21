#include "platform/x11/display_loss.h"

#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace tolvane {
namespace {

std::mutex g_lock;
std::function<void()> g_onLost;  // guarded by g_lock
std::atomic<bool> g_reported{false};

void OnIoErrorExit(Display*, void*) {
    ReportDisplayLost();
}

}  // namespace

void SetDisplayLostHandler(std::function<void()> onLost) {
    std::lock_guard hold(g_lock);
    g_onLost = std::move(onLost);
}

void GuardDisplay(void* display) {
    if (display != nullptr)
        XSetIOErrorExitHandler(static_cast<Display*>(display), &OnIoErrorExit, nullptr);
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
    if (!onLost) std::exit(1);
    // The first report ends the process; another thread's waits for that.
    if (g_reported.exchange(true)) {
        for (;;)
            ::pause();
    }
    onLost();
}

}  // namespace tolvane
