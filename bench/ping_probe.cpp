// tolvane-ping: how long a window's program takes to answer, measured the way a window manager
// tells a frozen window: a _NET_WM_PING client message, which the toolkit answers from the
// thread that runs the window's event loop, back to the root window.
//
//   tolvane-ping WINDOW [SECONDS] [INTERVAL_MS]
//
// Pings the window (an id as xdotool gives it) every INTERVAL_MS (default 20) for SECONDS
// (default 10), each ping once the last was answered. Prints one line per ping,
// "T_MS LATENCY_MS" (T from the start), then "max M p99 P median D pings N".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WINDOW [SECONDS] [INTERVAL_MS]\n", argv[0]);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int interval = argc > 3 ? std::atoi(argv[3]) : 20;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // The answer goes to the root window for StructureNotify (and SubstructureRedirect) clients.
    XSelectInput(display, root, StructureNotifyMask);
    const auto start = Clock::now();
    std::vector<double> latencies;
    long serial = 1;
    while (MsBetween(start, Clock::now()) < seconds * 1000.0) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = serial;  // stands in for the time stamp; echoed back
        event.xclient.data.l[2] = static_cast<long>(window);
        const auto sent = Clock::now();
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        bool answered = false;
        while (!answered) {
            while (XPending(display) > 0) {
                XEvent reply;
                XNextEvent(display, &reply);
                if (reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                    static_cast<Atom>(reply.xclient.data.l[0]) == ping &&
                    reply.xclient.data.l[1] == serial) {
                    answered = true;
                }
            }
            if (answered) break;
            if (MsBetween(sent, Clock::now()) > 60000.0) {
                std::fprintf(stderr, "no answer within a minute\n");
                return 1;
            }
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 5);
        }
        const auto now = Clock::now();
        latencies.push_back(MsBetween(sent, now));
        std::printf("%.0f %.1f\n", MsBetween(start, sent), latencies.back());
        ++serial;
        const double wait = interval - MsBetween(sent, Clock::now());
        if (wait > 0) poll(nullptr, 0, static_cast<int>(wait));
    }
    if (latencies.empty()) return 1;
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) {
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
    };
    std::printf("max %.1f p99 %.1f median %.1f pings %zu\n", sorted.back(), at(0.99), at(0.5),
                sorted.size());
    XCloseDisplay(display);
    return 0;
}
