#include "platform/x11/display_loss.h"

#include <poll.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tolvane {
namespace {

struct Helper {
    Display* display;
    const char* name;
    std::atomic<bool>* broken;
};

// Never destroyed: a helper's thread may find its connection broken while exit() runs.
struct Handlers {
    std::mutex lock;
    std::function<void()> onLost;  // guarded by lock
    std::vector<Helper> helpers;   // guarded by lock
};
Handlers& TheHandlers() {
    static Handlers* handlers = new Handlers;
    return *handlers;
}

// Called by Xlib when the connection of a display broke. Xlib calls the display's exit handler
// after it, whose default ends the process: a helper's display has one that returns, and the
// program's own never gets there.
int OnIoError(Display* display) {
    Handlers& h = TheHandlers();
    {
        std::lock_guard hold(h.lock);
        for (const Helper& helper : h.helpers) {
            if (helper.display != display) continue;
            helper.broken->store(true);
            std::fprintf(stderr,
                         "Tolvane: the connection of %s to the X display %s broke; %s stops, "
                         "the program goes on.\n",
                         helper.name, DisplayString(display), helper.name);
            return 0;
        }
    }
    std::fprintf(stderr, "Tolvane: the connection to the X display %s broke.\n",
                 DisplayString(display));
    ReportDisplayLost();
}

void KeepRunning(Display*, void*) {}

}  // namespace

void SetDisplayLostHandler(std::function<void()> onLost) {
    Handlers& h = TheHandlers();
    std::lock_guard hold(h.lock);
    h.onLost = std::move(onLost);
    XSetIOErrorHandler(&OnIoError);
}

void ConfineDisplayLoss(void* display, const char* helper, std::atomic<bool>* broken) {
    auto* d = static_cast<Display*>(display);
    Handlers& h = TheHandlers();
    std::lock_guard hold(h.lock);
    h.helpers.push_back({d, helper, broken});
    XSetIOErrorExitHandler(d, &KeepRunning, nullptr);
    // Xlib's own handler would end the process before the display's exit handler is asked.
    XSetIOErrorHandler(&OnIoError);
}

void ForgetHelperDisplay(void* display) {
    Handlers& h = TheHandlers();
    std::lock_guard hold(h.lock);
    std::erase_if(h.helpers, [display](const Helper& helper) { return helper.display == display; });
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
        Handlers& h = TheHandlers();
        std::lock_guard hold(h.lock);
        onLost = h.onLost;
    }
    if (onLost) onLost();
    std::exit(1);  // a handler that returned, or none: what Xlib would do
}

}  // namespace tolvane
