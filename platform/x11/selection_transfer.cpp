#include "platform/x11/selection_transfer.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace tolvane::x11 {
namespace {

enum class PropertyRead { Read, Missing, TooLarge };

// Appends the property's items to `answer` and deletes it (which asks an owner sending in
// increments for the next one). At most `room` bytes are taken: a longer value reads as too
// large, leaves `answer` as it was, and is deleted unread.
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
    const size_t itemSize = format == 32 ? 4 : format == 16 ? 2 : 1;
    if (after > 0 || count * itemSize > room) {
        // A value read in part is not deleted by the read.
        XDeleteProperty(x.display(), window, property);
        x.TakeError();
        return PropertyRead::TooLarge;
    }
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
            // Rounded up: the wait never ends before its deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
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
    while (slots_.size() < kFirstSlots) AddSlot();
}

void RequestorWindow::AddSlot() {
    const std::string name = "TOLVANE_SELECTION_" + std::to_string(slots_.size());
    slots_.push_back({x_.Intern(name.c_str())});
}

RequestorWindow::~RequestorWindow() {
    if (x_.Broken()) return;  // the window went with the connection
    if (!Settled()) return;  // an owner may still write: the window goes with the connection
    XDestroyWindow(x_.display(), window_);
    XFlush(x_.display());
}

bool RequestorWindow::Settled() const {
    for (const Slot& slot : slots_) {
        if (slot.use != Use::Free) return false;
    }
    return true;
}

RequestorWindow::Slot* RequestorWindow::Find(::Atom property) {
    for (Slot& slot : slots_) {
        if (slot.property == property) return &slot;
    }
    return nullptr;
}

// A request left unanswered may be forgotten once its owner no longer holds the selection and
// either never began to answer or is gone (its window with it).
bool RequestorWindow::Recyclable(const Slot& slot) {
    if (XGetSelectionOwner(x_.display(), slot.selection) == slot.owner) return false;
    if (slot.use == Use::Late) return true;
    XWindowAttributes attributes;
    const bool exists = XGetWindowAttributes(x_.display(), slot.owner, &attributes) != 0;
    x_.TakeError();
    return !exists;
}

::Atom RequestorWindow::Claim(::Atom selection, ::Atom target, ::Window& owner) {
    owner = XGetSelectionOwner(x_.display(), selection);
    if (owner == 0) return 0;
    Slot* chosen = nullptr;
    for (Slot& slot : slots_) {
        if (slot.use == Use::Free) {
            chosen = &slot;
            break;
        }
    }
    for (size_t k = 0; chosen == nullptr && k < slots_.size(); ++k) {
        if (slots_[k].use != Use::Current && Recyclable(slots_[k])) chosen = &slots_[k];
    }
    // A former owner that still runs may keep sending increments for ever into the properties
    // it was given: more are taken, up to a bound, so that it holds up nobody else's reads.
    if (chosen == nullptr && slots_.size() < kMostSlots) {
        AddSlot();
        chosen = &slots_.back();
    }
    if (chosen == nullptr) return 0;
    *chosen = {chosen->property, Use::Current, selection, target, owner};
    XDeleteProperty(x_.display(), window_, chosen->property);  // what an earlier answer left
    return chosen->property;
}

void RequestorWindow::Release(::Atom property, bool settled, bool inIncrements) {
    Slot* slot = Find(property);
    if (slot == nullptr) return;
    slot->use = settled ? Use::Free : inIncrements ? Use::LateIncrements : Use::Late;
}

::Atom RequestorWindow::DropValue(::Atom property, size_t& size) {
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x_.display(), window_, property, 0, 0, False, AnyPropertyType, &type,
                       &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    size = after;
    if (type != 0) XDeleteProperty(x_.display(), window_, property);
    x_.TakeError();
    return type;
}

bool RequestorWindow::TakeLate(const XEvent& event) {
    if (event.type == SelectionNotify && event.xselection.requestor == window_) {
        const XSelectionEvent& notify = event.xselection;
        Slot* slot = nullptr;
        if (notify.property != 0) {
            slot = Find(notify.property);
        } else {
            // A refusal names no property: it is taken for the oldest request given up of that
            // selection and target, but not for one asked of another owner while a request of
            // the same kind waits on its own: a former owner that never answered would take
            // each refusal of the current owner, paste after paste.
            const Slot* current = nullptr;
            for (const Slot& candidate : slots_) {
                if (candidate.use == Use::Current && candidate.selection == notify.selection &&
                    candidate.target == notify.target) {
                    current = &candidate;
                }
            }
            for (Slot& candidate : slots_) {
                if (candidate.use == Use::Late && candidate.selection == notify.selection &&
                    candidate.target == notify.target &&
                    (current == nullptr || candidate.owner == current->owner)) {
                    slot = &candidate;
                    break;
                }
            }
        }
        if (slot == nullptr || slot->use != Use::Late) return false;
        if (notify.property == 0) {
            slot->use = Use::Free;
            return true;
        }
        // Only the value's type is looked at; deleting the value frees it, and for an answer in
        // increments asks for the next piece.
        size_t size = 0;
        const ::Atom type = DropValue(slot->property, size);
        slot->use = type == x_.Intern("INCR") ? Use::LateIncrements : Use::Free;
        return true;
    }
    if (event.type == PropertyNotify && event.xproperty.window == window_) {
        Slot* slot = Find(event.xproperty.atom);
        if (slot == nullptr || slot->use == Use::Free || slot->use == Use::Current) return false;
        if (slot->use == Use::Late || event.xproperty.state != PropertyNewValue) return true;
        size_t size = 0;
        if (DropValue(slot->property, size) != 0 && size == 0) {
            slot->use = Use::Free;  // the empty piece: the owner is done
        }
        return true;
    }
    return false;
}

TransferEnd TransferSelection(X11Connection& x, RequestorWindow& requestor, ::Atom selection,
                              ::Atom target, ::Time time, const TransferLimits& limits,
                              const WaitBounds& bounds, SelectionAnswer& answer) {
    answer = {};
    if (SteadyClock::now() >= bounds.deadline) return TransferEnd::TimedOut;
    const ::Window window = requestor.id();
    ::Window owner = 0;
    ::Atom property = requestor.Claim(selection, target, owner);
    while (property == 0 && owner != 0) {
        // Every property of ours waits for an answer that may still come: those answers are
        // awaited (and dropped) within the bounds, until one is free.
        XEvent late{};
        const WaitEnd freed = WaitForEvent(x, Within(bounds, limits.step), late,
                                           [&](const XEvent& e) { return requestor.TakeLate(e); });
        if (freed != WaitEnd::Event) return FromWait(freed);
        property = requestor.Claim(selection, target, owner);
    }
    if (property == 0) return TransferEnd::Refused;
    XConvertSelection(x.display(), selection, target, property, window, time);
    // Xlib lets the connection's error hook see only the errors read while it waits for a reply:
    // one met among the events would reach the process's handler, which ends the process. So
    // the requests are answered here, before any event is read.
    x.TakeError();
    // Every way out says whether the owner may still write for this request.
    bool answered = false;
    bool inIncrements = false;
    const auto end = [&](TransferEnd how) {
        requestor.Release(property, answered, inIncrements);
        return how;
    };
    const auto ours = [&](const XEvent& e) { return !requestor.TakeLate(e); };
    XEvent event{};
    const WaitEnd first = WaitForEvent(x, Within(bounds, limits.step), event, [&](const XEvent& e) {
        return ours(e) && e.type == SelectionNotify && e.xselection.requestor == window &&
               e.xselection.selection == selection && e.xselection.target == target &&
               (e.xselection.property == property || e.xselection.property == 0);
    });
    if (first != WaitEnd::Event) return end(FromWait(first));
    answered = true;
    if (event.xselection.property == 0) return end(TransferEnd::Refused);
    switch (TakeSelectionProperty(x, window, property, limits.maxBytes, answer)) {
        case PropertyRead::Missing: return end(TransferEnd::Refused);
        case PropertyRead::TooLarge: return end(TransferEnd::TooLarge);
        case PropertyRead::Read: break;
    }
    if (answer.type != x.Intern("INCR")) return end(TransferEnd::Done);

    // In increments: each new value of the property is the next piece; an empty one ends it.
    // Deleting the property (done by the read above) asks for the next. Whatever way this ends
    // before the empty piece (the deadline, the cap, a newer change, a stop), the rest is left
    // to come and be dropped unread, so that an owner that serves one request at a time is not
    // held waiting for us.
    answer = {};
    answered = false;
    inIncrements = true;
    for (;;) {
        const WaitEnd next =
            WaitForEvent(x, Within(bounds, limits.step), event, [&](const XEvent& e) {
                return ours(e) && e.type == PropertyNotify && e.xproperty.window == window &&
                       e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            });
        if (next != WaitEnd::Event) return end(FromWait(next));
        // A piece is read only as far as the cap leaves room, so an owner's pieces never take
        // more memory than the cap.
        SelectionAnswer piece;
        const PropertyRead read =
            TakeSelectionProperty(x, window, property, limits.maxBytes - answer.bytes.size(), piece);
        if (read == PropertyRead::Missing) continue;  // a change we caused ourselves
        if (read == PropertyRead::TooLarge) {  // its deletion asks for the next piece
            answer = {};
            return end(TransferEnd::TooLarge);
        }
        if (piece.bytes.empty()) {
            answered = true;
            return end(TransferEnd::Done);
        }
        answer.type = piece.type;
        answer.format = piece.format;
        answer.bytes += piece.bytes;
    }
}

std::vector<::Atom> ListedAtoms(const SelectionAnswer& answer, size_t most) {
    std::vector<::Atom> atoms;
    if (answer.format != 32) return atoms;
    for (size_t k = 0; k + 4 <= answer.bytes.size() && atoms.size() < most; k += 4) {
        uint32_t item = 0;
        answer.bytes.copy(reinterpret_cast<char*>(&item), 4, k);
        atoms.push_back(item);
    }
    return atoms;
}

}  // namespace tolvane::x11
