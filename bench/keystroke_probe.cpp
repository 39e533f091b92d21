// tolvane-keystroke: types into a running program's window through XTest and times, for each
// step, how long the window takes to finish repainting, by the damage the X server reports on it.
//
//   tolvane-keystroke --pid PID [--quiet MS] [--timeout MS] [--verbose] STEP...
//
// The window is the largest mapped top-level window whose _NET_WM_PID is PID. Each STEP is a
// keysym name ("a", "BackSpace", "ctrl+a"; several joined by commas are typed as one step); the
// step's time runs from the first key press to the last damage rectangle at least kListWidth
// pixels wide and kListHeight high (the result list's repaint; the blinking text cursor, the busy
// sign, the hint line and the rows redrawn as their icons arrive are narrower or lower) that came
// before the window had no such damage for --quiet milliseconds (default 2000). "settle" as a step types nothing and waits until the window has
// been quiet for that long. Output: one line per step, "STEP MS RECTS", with MS -1 when no list
// repaint came. Needs the XTest and DAMAGE extensions.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kListWidth = 200;
constexpr int kListHeight = 200;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

long WindowPid(Display* display, Window window) {
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) return -1;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count == 1) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return pid;
}

// The largest viewable window below `parent` (depth first) that belongs to `pid`.
void FindWindow(Display* display, Window parent, long pid, Window& best, long& bestArea) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && WindowPid(display, children[i]) == pid) {
            const long area = static_cast<long>(attributes.width) * attributes.height;
            if (area > bestArea) {
                best = children[i];
                bestArea = area;
            }
        }
        FindWindow(display, children[i], pid, best, bestArea);
    }
    if (children != nullptr) XFree(children);
}

struct StepResult {
    double listMs = -1;  // last list-sized damage after the first key, -1 when none
    int rects = 0;       // list-sized damage rectangles seen
};

// Reads damage events until the window has had no list-sized one for quietMs (or timeoutMs
// passed): the text cursor and the busy sign keep blinking in the search box meanwhile.
StepResult WaitQuiet(Display* display, int damageEvent, Clock::time_point start, int quietMs,
                     int timeoutMs, bool verbose) {
    StepResult result;
    Clock::time_point lastDamage = Clock::now();
    const int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != damageEvent + XDamageNotify) continue;
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            const double at = MsSince(start);
            if (verbose) {
                std::fprintf(stderr, "  %8.1f ms damage %dx%d+%d+%d\n", at, notify.area.width,
                             notify.area.height, notify.area.x, notify.area.y);
            }
            if (notify.area.width >= kListWidth && notify.area.height >= kListHeight) {
                lastDamage = Clock::now();
                result.listMs = at;
                ++result.rects;
            }
        }
        const double quiet = MsSince(lastDamage);
        if (quiet >= quietMs || MsSince(start) >= timeoutMs) return result;
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, static_cast<int>(quietMs - quiet) + 1);
    }
}

// Presses and releases each key of "ctrl+a"-like combinations, joined by commas.
bool TypeStep(Display* display, const std::string& step) {
    size_t from = 0;
    while (from <= step.size()) {
        const size_t comma = step.find(',', from);
        const std::string combo = step.substr(from, comma == std::string::npos ? std::string::npos
                                                                                : comma - from);
        std::vector<KeyCode> codes;
        size_t part = 0;
        while (part <= combo.size()) {
            const size_t plus = combo.find('+', part);
            std::string name =
                combo.substr(part, plus == std::string::npos ? std::string::npos : plus - part);
            if (name == "ctrl") name = "Control_L";
            if (name == "shift") name = "Shift_L";
            const KeySym sym = XStringToKeysym(name.c_str());
            const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
            if (code == 0) {
                std::fprintf(stderr, "tolvane-keystroke: unknown key \"%s\"\n", name.c_str());
                return false;
            }
            codes.push_back(code);
            if (plus == std::string::npos) break;
            part = plus + 1;
        }
        for (const KeyCode code : codes)
            XTestFakeKeyEvent(display, code, True, CurrentTime);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            XTestFakeKeyEvent(display, *code, False, CurrentTime);
        XFlush(display);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    long pid = -1;
    int quietMs = 2000;
    int timeoutMs = 20000;
    bool verbose = false;
    std::vector<std::string> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pid" && i + 1 < argc) {
            pid = std::atol(argv[++i]);
        } else if (arg == "--quiet" && i + 1 < argc) {
            quietMs = std::atoi(argv[++i]);
        } else if (arg == "--timeout" && i + 1 < argc) {
            timeoutMs = std::atoi(argv[++i]);
        } else if (arg == "--verbose") {
            verbose = true;
        } else {
            steps.push_back(arg);
        }
    }
    if (pid <= 0 || steps.empty()) {
        std::fprintf(stderr,
                     "usage: tolvane-keystroke --pid PID [--quiet MS] [--timeout MS] [--verbose] "
                     "STEP...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "tolvane-keystroke: no X display\n");
        return 1;
    }
    int damageEvent = 0, damageError = 0, xtestEvent = 0, xtestError = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError) ||
        !XTestQueryExtension(display, &xtestEvent, &xtestError, &major, &minor)) {
        std::fprintf(stderr, "tolvane-keystroke: the X server lacks DAMAGE or XTest\n");
        return 1;
    }
    Window window = 0;
    long area = 0;
    const Clock::time_point looking = Clock::now();
    while (window == 0 && MsSince(looking) < timeoutMs) {
        FindWindow(display, DefaultRootWindow(display), pid, window, area);
        if (window == 0) poll(nullptr, 0, 100);
    }
    if (window == 0) {
        std::fprintf(stderr, "tolvane-keystroke: no window of process %ld\n", pid);
        return 1;
    }
    XDamageCreate(display, window, XDamageReportRawRectangles);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    for (const std::string& step : steps) {
        const Clock::time_point start = Clock::now();
        if (step != "settle" && !TypeStep(display, step)) return 2;
        const StepResult result = WaitQuiet(display, damageEvent, start, quietMs, timeoutMs, verbose);
        std::printf("%s %.1f %d\n", step.c_str(), result.listMs, result.rects);
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
