#include "platform/x11/clipboard_text.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <memory>

#include "platform/x11/clipboard_watch.h"
#include "platform/x11/selection_transfer.h"

namespace tolvane {

using x11::SteadyClock;

namespace x11 {

bool ReadClipboardTextAt(X11Connection& x, const RequestorWindow& requestor, ::Time time,
                         SteadyClock::time_point deadline, size_t maxBytes, std::string& utf8) {
    WaitBounds bounds;
    bounds.deadline = deadline;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    const TransferLimits limits{std::max(left, std::chrono::milliseconds(0)), maxBytes};
    SelectionAnswer answer;
    const ::Atom clipboard = x.Intern("CLIPBOARD");
    if (TransferSelection(x, requestor, clipboard, x.Intern("UTF8_STRING"), time, limits, bounds,
                          answer) == TransferEnd::Done) {
        utf8 = std::move(answer.bytes);
        return true;
    }
    if (TransferSelection(x, requestor, clipboard, XA_STRING, time, limits, bounds, answer) !=
        TransferEnd::Done) {
        return false;
    }
    utf8 = Latin1ToUtf8(answer.bytes);
    return true;
}

}  // namespace x11

bool ClipboardOffersText(std::chrono::milliseconds limit) {
    const SteadyClock::time_point deadline = SteadyClock::now() + limit;
    std::unique_ptr<x11::X11Connection> x = x11::X11Connection::Open();
    if (!x) return false;
    const x11::RequestorWindow requestor(*x);
    x11::WaitBounds bounds;
    bounds.deadline = deadline;
    x11::SelectionAnswer answer;
    if (x11::TransferSelection(*x, requestor, x->Intern("CLIPBOARD"), x->Intern("TARGETS"),
                               CurrentTime, {limit, size_t{1} << 20}, bounds,
                               answer) != x11::TransferEnd::Done ||
        answer.format != 32) {
        return false;
    }
    const ::Atom text[] = {x->Intern("UTF8_STRING"), XA_STRING, x->Intern("text/plain"),
                           x->Intern("text/plain;charset=utf-8")};
    for (size_t k = 0; k + 4 <= answer.bytes.size(); k += 4) {
        uint32_t item = 0;
        answer.bytes.copy(reinterpret_cast<char*>(&item), 4, k);
        for (const ::Atom atom : text) {
            if (item == atom) return true;
        }
    }
    return false;
}

bool ReadClipboardText(std::chrono::milliseconds limit, size_t maxBytes, std::string& utf8) {
    const SteadyClock::time_point deadline = SteadyClock::now() + limit;
    std::unique_ptr<x11::X11Connection> x = x11::X11Connection::Open();
    if (!x) return false;
    const x11::RequestorWindow requestor(*x);
    return x11::ReadClipboardTextAt(*x, requestor, CurrentTime, deadline, maxBytes, utf8);
}

}  // namespace tolvane
