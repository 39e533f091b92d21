#include "platform/x11/x11_keys.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>

namespace tolvane::x11 {
namespace {

using Clock = std::chrono::steady_clock;

// An unmapped window of our own that receives the clipboard's text; destroyed with the object.
class HelperWindow {
  public:
    explicit HelperWindow(X11Connection& x)
        : x_(x), window_(XCreateSimpleWindow(x.display(), x.root(), -10, -10, 1, 1, 0, 0, 0)) {
        XSelectInput(x.display(), window_, PropertyChangeMask);
    }
    ~HelperWindow() {
        XDestroyWindow(x_.display(), window_);
        XFlush(x_.display());
    }
    HelperWindow(const HelperWindow&) = delete;
    HelperWindow& operator=(const HelperWindow&) = delete;
    ::Window id() const { return window_; }

  private:
    X11Connection& x_;
    ::Window window_;
};

// The next event for which `wanted` says yes, waiting until the deadline; false at the deadline.
template <class Wanted>
bool WaitForEvent(X11Connection& x, Clock::time_point deadline, XEvent& event, Wanted wanted) {
    for (;;) {
        while (XPending(x.display()) > 0) {
            XNextEvent(x.display(), &event);
            if (wanted(event)) return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{x.fd(), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

// Reads and deletes the property; false when it is missing. `type` tells what it held.
bool TakeProperty(X11Connection& x, ::Window window, ::Atom property, std::string& bytes,
                  ::Atom& type) {
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(x.display(), window, property, 0, 1 << 24, True,
                                          AnyPropertyType, &type, &format, &count, &after, &data);
    if (status != Success) return false;
    if (data != nullptr) {
        if (format == 8) bytes.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return type != 0;
}

// Converts the clipboard to `target` on the helper window and reads the answer.
bool ReadClipboard(X11Connection& x, ::Window helper, ::Atom target, Time time,
                   Clock::time_point deadline, std::string& text) {
    const ::Atom clipboard = x.Intern("CLIPBOARD");
    const ::Atom property = x.Intern("TOLVANE_CLIPBOARD");
    XConvertSelection(x.display(), clipboard, target, property, helper, time);
    XFlush(x.display());
    XEvent event{};
    if (!WaitForEvent(x, deadline, event, [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == helper;
        })) {
        return false;
    }
    if (event.xselection.property == 0) return false;  // the owner cannot give that target
    ::Atom type = 0;
    std::string bytes;
    if (!TakeProperty(x, helper, property, bytes, type)) return false;
    if (type != x.Intern("INCR")) {
        text = std::move(bytes);
        return true;
    }
    // In increments: every new value of the property is the next piece; an empty one ends it.
    text.clear();
    for (;;) {
        if (!WaitForEvent(x, deadline, event, [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == helper &&
                       e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            })) {
            return false;
        }
        std::string piece;
        if (!TakeProperty(x, helper, property, piece, type)) return false;
        if (piece.empty()) return true;
        text += piece;
    }
}

}  // namespace

bool SendControlChord(X11Connection& x, char letter) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x.display(), &event, &error, &major, &minor)) return false;
    if (letter < 'a' || letter > 'z') return false;
    const KeyCode control = XKeysymToKeycode(x.display(), XK_Control_L);
    const KeyCode key = XKeysymToKeycode(x.display(), XK_a + (letter - 'a'));
    if (control == 0 || key == 0) return false;
    Display* d = x.display();
    XTestFakeKeyEvent(d, control, True, CurrentTime);
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    XTestFakeKeyEvent(d, control, False, CurrentTime);
    return x.TakeError() == 0;
}

bool CopyClipboardAfterKeys(X11Connection& x, int32_t timeoutMs, std::string& utf8) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int fixesEvent = 0, fixesError = 0;
    if (!XFixesQueryExtension(x.display(), &fixesEvent, &fixesError)) return false;
    const HelperWindow helper(x);
    const ::Atom clipboard = x.Intern("CLIPBOARD");
    XFixesSelectSelectionInput(x.display(), helper.id(), clipboard,
                               XFixesSetSelectionOwnerNotifyMask);
    x.TakeError();  // the watch is in place before the keys go out
    if (!SendControlChord(x, 'c')) return false;

    XEvent event{};
    if (!WaitForEvent(x, deadline, event, [&](const XEvent& e) {
            if (e.type != fixesEvent + XFixesSelectionNotify) return false;
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
            return notify.selection == clipboard && notify.owner != 0;
        })) {
        return false;
    }
    const Time time = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection_timestamp;
    if (ReadClipboard(x, helper.id(), x.Intern("UTF8_STRING"), time, deadline, utf8)) return true;
    std::string latin1;
    if (!ReadClipboard(x, helper.id(), XA_STRING, time, deadline, latin1)) return false;
    // STRING is ISO Latin-1: every byte is the code point of its character.
    utf8.clear();
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return true;
}

}  // namespace tolvane::x11
