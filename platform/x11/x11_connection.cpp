#include "platform/x11/x11_connection.h"

#include "platform/forked_child.h"

namespace tolvane::x11 {

std::unique_ptr<X11Connection> X11Connection::Open(const char* helper) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    return std::unique_ptr<X11Connection>(new X11Connection(display, helper));
}

X11Connection::X11Connection(Display* display, const char* helper)
    : display_(display), root_(DefaultRootWindow(display)) {
    // Before the first request: a connection of ours that breaks ends only its user.
    helper_.name = helper;
    ConfineDisplayLoss(display, &helper_);
    errors_ = std::make_unique<XErrorTrap>(display);
    // A forked child that outlives the program must not keep the connection (and what it made
    // on the display) open.
    CloseInForkedChild(ConnectionNumber(display));
}

X11Connection::~X11Connection() {
    // Xlib may wait forever on a display whose connection broke while another thread read it:
    // such a display, and its trap, are left as they are (a few hundred bytes), never touched.
    // The display keeps pointing at helper_ for its exit handler, which cannot be called again.
    if (Broken()) {
        (void)errors_.release();
        return;
    }
    ForgetInForkedChild(ConnectionNumber(display_));
    errors_.reset();  // before the display goes: it waits for the last answers
    XCloseDisplay(display_);
}

::Atom X11Connection::Intern(const char* name) {
    return XInternAtom(display_, name, False);
}

int X11Connection::TakeError() {
    return errors_->Take().code;
}

namespace {

// The raw property; `format` and `count` describe it. Null when missing or of another type.
struct PropertyData {
    unsigned char* data = nullptr;
    int format = 0;
    unsigned long count = 0;
    ~PropertyData() {
        if (data != nullptr) XFree(data);
    }
};

bool ReadProperty(X11Connection& x, ::Window window, ::Atom property, ::Atom type,
                  PropertyData& out) {
    if (window == 0) return false;
    ::Atom actualType = 0;
    unsigned long after = 0;
    // Up to 4 MB: far more than any title or state list.
    const int status =
        XGetWindowProperty(x.display(), window, property, 0, 1 << 20, False,
                           type == 0 ? AnyPropertyType : type, &actualType, &out.format,
                           &out.count, &after, &out.data);
    x.TakeError();
    if (status != Success || out.data == nullptr || actualType == 0) return false;
    return type == 0 || actualType == type;
}

}  // namespace

std::vector<unsigned long> ReadCardinals(X11Connection& x, ::Window window, ::Atom property,
                                         ::Atom type) {
    PropertyData p;
    if (!ReadProperty(x, window, property, type, p) || p.format != 32) return {};
    const auto* items = reinterpret_cast<const unsigned long*>(p.data);
    return std::vector<unsigned long>(items, items + p.count);
}

std::string ReadBytes(X11Connection& x, ::Window window, ::Atom property, ::Atom type) {
    PropertyData p;
    if (!ReadProperty(x, window, property, type, p) || p.format != 8) return {};
    return std::string(reinterpret_cast<const char*>(p.data), p.count);
}

namespace {

bool HasWmState(X11Connection& x, ::Window window) {
    PropertyData p;
    return ReadProperty(x, window, x.Intern("WM_STATE"), 0, p);
}

std::vector<::Window> Children(X11Connection& x, ::Window window, ::Window* parent) {
    ::Window rootReturn = 0;
    ::Window parentReturn = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    std::vector<::Window> list;
    if (XQueryTree(x.display(), window, &rootReturn, &parentReturn, &children, &count) != 0) {
        list.assign(children, children + count);
        if (parent != nullptr) *parent = parentReturn;
    }
    if (children != nullptr) XFree(children);
    x.TakeError();
    return list;
}

}  // namespace

::Window FindClientWindow(X11Connection& x, ::Window window) {
    if (window == 0) return 0;
    if (HasWmState(x, window)) return window;
    // Breadth first, topmost children first: the client sits right under the frame.
    std::vector<::Window> level{window};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<::Window> next;
        for (const ::Window w : level) {
            std::vector<::Window> children = Children(x, w, nullptr);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (HasWmState(x, *it)) return *it;
                next.push_back(*it);
            }
        }
        level.swap(next);
    }
    return 0;
}

::Window ClientWindowHolding(X11Connection& x, ::Window window) {
    // Up to the child of the root that holds the window, remembering the first with WM_STATE.
    ::Window current = window;
    ::Window topLevel = 0;
    for (int steps = 0; current != 0 && current != x.root() && steps < 64; ++steps) {
        if (HasWmState(x, current)) return current;
        topLevel = current;
        ::Window parent = 0;
        Children(x, current, &parent);
        current = parent;
    }
    return current == x.root() && topLevel != 0 ? FindClientWindow(x, topLevel) : 0;
}

void SendRootMessage(Display* display, ::Window window, ::Atom type, long d0, long d1, long d2,
                     long d3, long d4) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    message.xclient.data.l[0] = d0;
    message.xclient.data.l[1] = d1;
    message.xclient.data.l[2] = d2;
    message.xclient.data.l[3] = d3;
    message.xclient.data.l[4] = d4;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(display);
}

}  // namespace tolvane::x11
