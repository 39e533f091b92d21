#include "platform/x11/selection_transfer.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>

namespace tolvane::x11 {
namespace {

enum class PropertyRead { Read, Missing, TooLarge };

// Appends the property's items to `answer` and deletes it (which asks an owner sending in
// increments for the next one). At most `room` bytes are taken: a longer value is left where it
// is and reads as too large.
PropertyRead TakeSelectionProperty(X11Connection& x, ::Window window, ::Atom property,
                                   size_t room, SelectionAnswer& answer) {
    const long units = static_cast<long>(std::min<size_t>(room / 4 + 1, size_t{1} << 28));
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(x.display(), window, property, 0, units, True,
                                          AnyPropertyType, &type, &format, &count, &after, &data);
    struct Free {
        unsigned char* data;
        ~Free() {
            if (data != nullptr) XFree(data);
        }
    } owned{data};
    if (status != Success || type == 0) return PropertyRead::Missing;
    if (after > 0) return PropertyRead::TooLarge;
    const size_t itemSize = format == 32 ? 4 : format == 16 ? 2 : 1;
    if (count * itemSize > room) return PropertyRead::TooLarge;
    answer.type = type;
    answer.format = format;
    if (data == nullptr || count == 0) return PropertyRead::Read;
    if (format == 8) {
        answer.bytes.append(reinterpret_cast<const char*>(data), count);
    } else if (format == 16) {
        const auto* items = reinterpret_cast<const short*>(data);  // Xlib's size for format 16
        for (unsigned long k = 0; k < count; ++k) {
            const auto item = static_cast<uint16_t>(items[k]);
            answer.bytes.append(reinterpret_cast<const char*>(&item), 2);
        }
    } else {
        const auto* items = reinterpret_cast<const long*>(data);  // Xlib's size for format 32
        for (unsigned long k = 0; k < count; ++k) {
            const auto item = static_cast<uint32_t>(items[k]);
            answer.bytes.append(reinterpret_cast<const char*>(&item), 4);
        }
    }
    return PropertyRead::Read;
}

WaitBounds Within(const WaitBounds& bounds, std::chrono::milliseconds step) {
    WaitBounds limited = bounds;
    limited.deadline = std::min(bounds.deadline, SteadyClock::now() + step);
    return limited;
}

TransferEnd FromWait(WaitEnd end) {
    return end == WaitEnd::GaveUp ? TransferEnd::GaveUp : TransferEnd::TimedOut;
}

}  // namespace

WaitEnd WaitForEvent(X11Connection& x, const WaitBounds& bounds, XEvent& event,
                     const std::function<bool(const XEvent&)>& wanted) {
    for (;;) {
        // A broken connection answers nothing more: its wait ends at once.
        if (x.Broken()) return WaitEnd::GaveUp;
        while (XPending(x.display()) > 0) {
            XNextEvent(x.display(), &event);
            if (wanted(event)) return WaitEnd::Event;
            if (bounds.onOther && bounds.onOther(event)) return WaitEnd::GaveUp;
        }
        int timeout = -1;
        if (bounds.deadline != SteadyClock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  bounds.deadline - SteadyClock::now())
                                  .count();
            if (left <= 0) return WaitEnd::TimedOut;
            timeout = static_cast<int>(std::min<long long>(left, 60'000));
        }
        pollfd fds[2] = {{x.fd(), POLLIN, 0}, {bounds.wakeFd, POLLIN, 0}};
        const int ready = poll(fds, bounds.wakeFd >= 0 ? 2 : 1, timeout);
        if (ready > 0 && bounds.wakeFd >= 0 && (fds[1].revents & POLLIN) != 0) {
            return WaitEnd::GaveUp;
        }
    }
}

RequestorWindow::RequestorWindow(X11Connection& x)
    : x_(x), window_(XCreateSimpleWindow(x.display(), x.root(), -10, -10, 1, 1, 0, 0, 0)) {
    XSelectInput(x.display(), window_, PropertyChangeMask);
}

RequestorWindow::~RequestorWindow() {
    if (x_.Broken()) return;  // the window went with the connection
    XDestroyWindow(x_.display(), window_);
    XFlush(x_.display());
}

TransferEnd TransferSelection(X11Connection& x, const RequestorWindow& requestor, ::Atom selection,
                              ::Atom target, ::Time time, const TransferLimits& limits,
                              const WaitBounds& bounds, SelectionAnswer& answer) {
    answer = {};
    const ::Window window = requestor.id();
    const ::Atom property = x.Intern("TOLVANE_SELECTION");
    XDeleteProperty(x.display(), window, property);  // what an earlier answer may have left
    XConvertSelection(x.display(), selection, target, property, window, time);
    // Xlib lets the connection's error hook see only the errors read while it waits for a reply:
    // one met among the events would reach the process's handler, which ends the process. So
    // the requests are answered here, before any event is read.
    x.TakeError();
    XEvent event{};
    const WaitEnd first = WaitForEvent(x, Within(bounds, limits.step), event, [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window &&
               e.xselection.selection == selection;
    });
    if (first != WaitEnd::Event) return FromWait(first);
    if (event.xselection.property == 0) return TransferEnd::Refused;
    switch (TakeSelectionProperty(x, window, property, limits.maxBytes, answer)) {
        case PropertyRead::Missing: return TransferEnd::Refused;
        case PropertyRead::TooLarge: return TransferEnd::TooLarge;
        case PropertyRead::Read: break;
    }
    if (answer.type != x.Intern("INCR")) return TransferEnd::Done;

    // In increments: each new value of the property is the next piece; an empty one ends it.
    // Deleting the property (done by the read above) asks for the next. An answer over the cap
    // is still read to its end, piece by piece, and dropped: an owner that serves one request at
    // a time would otherwise wait for us for ever and serve nobody else. Only the step limit
    // bounds that (a newer change or a stop still give up at once).
    answer = {};
    bool tooLarge = false;
    for (;;) {
        WaitBounds wait = Within(bounds, limits.step);
        if (tooLarge) wait.deadline = SteadyClock::now() + limits.step;
        const WaitEnd next = WaitForEvent(x, wait, event, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window &&
                   e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
        });
        if (next != WaitEnd::Event) return FromWait(next);
        // A piece is read only as far as the cap leaves room (past the cap: not at all, but its
        // end is still seen), so an owner's pieces never take more memory than the cap.
        SelectionAnswer piece;
        const size_t room = tooLarge ? 0 : limits.maxBytes - answer.bytes.size();
        const PropertyRead read = TakeSelectionProperty(x, window, property, room, piece);
        if (read == PropertyRead::Missing) continue;  // a change we caused ourselves
        if (read == PropertyRead::TooLarge) {
            // A value read in part is not deleted by the read: deleting it asks for the next.
            XDeleteProperty(x.display(), window, property);
            x.TakeError();
            tooLarge = true;
            answer = {};
            continue;
        }
        if (piece.bytes.empty()) return tooLarge ? TransferEnd::TooLarge : TransferEnd::Done;
        if (tooLarge) continue;
        answer.type = piece.type;
        answer.format = piece.format;
        answer.bytes += piece.bytes;
    }
}

}  // namespace tolvane::x11
