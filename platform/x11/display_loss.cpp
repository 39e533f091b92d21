#include "platform/x11/display_loss.h"

#include <poll.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tolvane {
namespace {

// Never destroyed: a helper's thread may find its connection broken while exit() runs.
struct Handlers {
    std::mutex lock;
    std::function<void()> onLost;  // guarded by lock
    Display* display = nullptr;    // the program's own; guarded by lock
};
Handlers& TheHandlers() {
    static Handlers* handlers = new Handlers;
    return *handlers;
}

// Called by Xlib when the connection of a display broke, before the display's exit handler,
// whose default ends the process with exit(). The program's display ends the program in order
// (so this never returns); any other returns, and its exit handler decides: a confined helper's
// goes on.
int OnIoError(Display* display) {
    {
        Handlers& h = TheHandlers();
        std::lock_guard hold(h.lock);
        if (h.display == nullptr || display != h.display) return 0;
    }
    std::fprintf(stderr, "Tolvane: the connection to the X display %s broke.\n",
                 DisplayString(display));
    ReportDisplayLost();
}

// The exit handler of a confined helper's display: Xlib returns to the helper after it.
void EndHelper(Display* display, void* data) {
    auto* helper = static_cast<HelperDisplay*>(data);
    helper->broken.store(true);
    std::fprintf(stderr,
                 "Tolvane: the connection of %s to the X display %s broke; %s stops, the "
                 "program goes on.\n",
                 helper->name, DisplayString(display), helper->name);
}

}  // namespace

void SetDisplayLostHandler(std::function<void()> onLost, void* display) {
    Handlers& h = TheHandlers();
    std::lock_guard hold(h.lock);
    h.onLost = std::move(onLost);
    h.display = static_cast<Display*>(display);
    XSetIOErrorHandler(&OnIoError);
}

void ConfineDisplayLoss(void* display, HelperDisplay* helper) {
    XSetIOErrorExitHandler(static_cast<Display*>(display), &EndHelper, helper);
    // Xlib's own handler ends the process before the display's exit handler is asked. A handler
    // someone set (the program's, which may be another copy of this file than a plug-in's) stays.
    Handlers& h = TheHandlers();
    std::lock_guard hold(h.lock);
    const XIOErrorHandler set = XSetIOErrorHandler(nullptr);
    const XIOErrorHandler xlibs = XSetIOErrorHandler(set);
    if (set == xlibs) XSetIOErrorHandler(&OnIoError);
}

int DisplayFileDescriptor(void* display) {
    return XConnectionNumber(static_cast<Display*>(display));
}

bool DisplayConnectionClosed(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void WatchDisplayConnection(int fd) {
    static std::once_flag started;
    std::call_once(started, [fd] {
        std::thread([fd] {
            // Only the peer's hang-up is asked for: the events the window system's reader takes
            // from the connection never wake this thread.
            for (;;) {
                pollfd p{fd, POLLRDHUP, 0};
                const int ready = ::poll(&p, 1, -1);
                if (ready < 0 && errno == EINTR) continue;
                if (ready < 0 || (p.revents & POLLNVAL) != 0) return;  // closed by its owner
                if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) ReportDisplayLost();
            }
        }).detach();
    });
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
