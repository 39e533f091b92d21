// Reading a selection's content as the ICCCM asks of a requestor, on a connection of this
// program's own: a conversion request naming a window of ours, the owner's answer in a property
// of that window, large answers in increments (INCR). Every wait has a time limit and a size
// limit, and may be given up at once for a reason of the caller's (a stop, a newer owner).
// The clipboard watch (clipboard_watch.h) and the copy after Ctrl+C (x11_keys.h) read through it.
//
// Internal to platform/x11 (it names Xlib types). Not thread-safe: the connection's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/x11/x11_connection.h"

namespace tolvane::x11 {

using SteadyClock = std::chrono::steady_clock;

// What bounds a wait besides the awaited event.
struct WaitBounds {
    SteadyClock::time_point deadline = SteadyClock::time_point::max();
    int wakeFd = -1;  // when readable (a stop), the wait gives up; nothing is read from it
    // Sees every event that is not the awaited one; true gives the wait up.
    std::function<bool(const XEvent&)> onOther;
};

enum class WaitEnd { Event, TimedOut, GaveUp };

// Takes events until `wanted` accepts one (left in `event`), the deadline passes or the bounds
// give up.
WaitEnd WaitForEvent(X11Connection& x, const WaitBounds& bounds, XEvent& event,
                     const std::function<bool(const XEvent&)>& wanted);

// An unmapped window of our own that receives answers (property changes are selected before any
// request names it). Destroyed with the object, which also drops whatever a late answer leaves.
// Not copyable.
class RequestorWindow {
  public:
    explicit RequestorWindow(X11Connection& x);
    ~RequestorWindow();
    RequestorWindow(const RequestorWindow&) = delete;
    RequestorWindow& operator=(const RequestorWindow&) = delete;
    ::Window id() const { return window_; }

  private:
    X11Connection& x_;
    ::Window window_;
};

struct TransferLimits {
    std::chrono::milliseconds step{1000};  // for the first answer, and for each increment after it
    size_t maxBytes = SIZE_MAX;            // an answer longer than this is not read to its end
};

enum class TransferEnd {
    Done,      // `bytes` holds the answer
    Refused,   // the owner cannot give that target (or there is no owner)
    TimedOut,  // an answer or an increment did not come within the step or the deadline
    TooLarge,  // the answer is longer than maxBytes; what was read is dropped
    GaveUp,    // the bounds gave up
};

// One answer: its type, its format (8, 16 or 32) and its items packed tightly (format 32 as
// 4-byte items in the machine's order, whatever size Xlib gives them in).
struct SelectionAnswer {
    ::Atom type = 0;
    int format = 0;
    std::string bytes;
};

// Asks the owner of `selection` for `target` as of `time` and reads its answer into the
// requestor's property TOLVANE_SELECTION.
TransferEnd TransferSelection(X11Connection& x, const RequestorWindow& requestor, ::Atom selection,
                              ::Atom target, ::Time time, const TransferLimits& limits,
                              const WaitBounds& bounds, SelectionAnswer& answer);

// The clipboard's text as UTF-8 (UTF8_STRING, else STRING as Latin-1) as of `time`, read before
// the deadline; false when the owner gives neither in time or the text is over maxBytes.
bool ReadClipboardTextAt(X11Connection& x, const RequestorWindow& requestor, ::Time time,
                         SteadyClock::time_point deadline, size_t maxBytes, std::string& utf8);

}  // namespace tolvane::x11
