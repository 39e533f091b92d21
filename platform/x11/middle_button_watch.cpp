/*
 * Reports middle-button presses from an X connection and thread of its own. Start opens the
 * connection and first tries a passive grab of button 2 on the root window; only if that grab is
 * refused does it select XInput2 raw button presses, and it returns null when both fail. The
 * constructor takes the chosen mode and opcode, opens a wake pipe and starts Run. Run drains the
 * queued events, calls the callback with a client window for each middle press, then polls the
 * connection and the pipe. The destructor wakes Run through the pipe, joins the thread, and only
 * then releases the grab.
 */
#include "platform/x11/middle_button_watch.h"

#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/x11/x11_connection.h"

namespace tolvane {

using x11::X11Connection;

namespace {

constexpr unsigned int kMiddleButton = Button2;

bool GrabMiddleButton(X11Connection& x) {
    // AnyModifier makes the grab hold whatever modifier keys are down, so a press with Shift or
    // Ctrl is caught too.
    XGrabButton(x.display(), kMiddleButton, AnyModifier, x.root(), False,
                ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, 0, 0);
    // A refused grab shows up as an X error, so a nonzero TakeError means refused, and Start moves
    // on to raw events.
    return x.TakeError() == 0;
}

// The XInput2 opcode when raw button events could be selected on the root window, else -1.
int SelectRawButtons(X11Connection& x) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(x.display(), "XInputExtension", &opcode, &event, &error)) return -1;
    // Asks for XInput 2.0; a server without it leaves raw events unavailable, and Start then gives
    // up.
    int major = 2, minor = 0;
    if (XIQueryVersion(x.display(), &major, &minor) != Success) return -1;
    // The mask has room for every XI event type, with only the raw-press bit set; presses are read
    // from the master pointer devices.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
    XISelectEvents(x.display(), x.root(), &mask, 1);
    // The opcode is returned because Run tells XInput2 events apart by matching each GenericEvent
    // cookie's extension against it.
    return x.TakeError() == 0 ? opcode : -1;
}

// Raw events carry no window, so the pointer is queried when the press is handled; child is the
// top-level window under it, or 0 over the bare root.
X11WindowId ClientAtPointer(X11Connection& x) {
    ::Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(x.display(), x.root(), &rootReturn, &child, &rootX, &rootY, &winX, &winY,
                       &buttons)) {
        // XQueryPointer fails when the pointer is on another screen; 0 is reported then, as over
        // the desktop's background.
        return 0;
    }
    return x11::FindClientWindow(x, child);
}

}  // namespace

std::unique_ptr<MiddleButtonWatch> MiddleButtonWatch::Start(OnPress onPress) {
    std::unique_ptr<X11Connection> x = X11Connection::Open("the middle-button watch");
    if (!x) return nullptr;
    // In Swallowing mode the opcode stays -1, which no extension opcode equals, so Run never takes
    // a GenericEvent for XInput2.
    Mode mode = Mode::Swallowing;
    int opcode = -1;
    if (!GrabMiddleButton(*x)) {
        opcode = SelectRawButtons(*x);
        if (opcode < 0) return nullptr;
        mode = Mode::Observing;
    }
    return std::unique_ptr<MiddleButtonWatch>(
        new MiddleButtonWatch(std::move(x), mode, opcode, std::move(onPress)));
}

MiddleButtonWatch::MiddleButtonWatch(std::unique_ptr<X11Connection> x, Mode mode, int xiOpcode,
                                     OnPress onPress)
    : x_(std::move(x)), mode_(mode), xiOpcode_(xiOpcode), onPress_(std::move(onPress)) {
    // When pipe2 fails, both ends are marked -1, and Run then polls the connection alone with a
    // 100 ms timeout.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    // The thread starts last, once every member that Run reads is set.
    thread_ = std::thread([this] { Run(); });
}

MiddleButtonWatch::~MiddleButtonWatch() {
    if (wake_[1] >= 0) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t written = write(wake_[1], &stop, 1);
    }
    // The join comes before the ungrab, so the connection is never used by two threads at once.
    if (thread_.joinable()) thread_.join();
    // A broken connection is never used again (x11_connection.h): the grab went with it.
    if (!x_->Broken()) {
        if (mode_ == Mode::Swallowing)
            XUngrabButton(x_->display(), kMiddleButton, AnyModifier, x_->root());
        // Collects any error from the ungrab, so it is not left pending on the connection.
        x_->TakeError();
    }
    for (const int fd : wake_)
        if (fd >= 0) close(fd);
}

void MiddleButtonWatch::Run() {
    Display* display = x_->display();
    for (;;) {
        // Xlib may already hold several events in its queue, which poll on the socket would not
        // report, so the queue is emptied before each poll.
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            // Only the press is reported; the release that the grab also delivers is ignored.
            if (event.type == ButtonPress && event.xbutton.button == kMiddleButton) {
                // The press arrives at the grab on the root; subwindow is the top-level window
                // (a frame of the window manager) under the pointer.
                onPress_(x11::FindClientWindow(*x_, event.xbutton.subwindow));
            } else if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_ &&
                       XGetEventData(display, &event.xcookie)) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                const bool middle = event.xcookie.evtype == XI_RawButtonPress &&
                                    raw->detail == static_cast<int>(kMiddleButton);
                // The cookie's data is freed before the callback, so an exception or a long
                // callback cannot keep it.
                XFreeEventData(display, &event.xcookie);
                if (middle) onPress_(ClientAtPointer(*x_));
            }
        }
        // A broken connection ends the watch alone (display_loss.h): no press comes any more.
        if (x_->Broken()) return;
        pollfd fds[2] = {{x_->fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, goes round the loop again.
        if (poll(fds, wake_[0] >= 0 ? 2 : 1, wake_[0] >= 0 ? -1 : 100) < 0) continue;
        if (wake_[0] >= 0 && (fds[1].revents & POLLIN) != 0) return;
    }
}

}  // namespace tolvane
