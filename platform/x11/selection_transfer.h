// Reading a selection's content as the ICCCM asks of a requestor, on a connection of this
// program's own: a conversion request naming a window of ours, the owner's answer in a property
// of that window, large answers in increments (INCR). Every wait keeps its caller's deadline and
// a size limit, and may be given up at once for a reason of the caller's (a stop, a newer owner);
// what the owner still sends after that is dropped as it comes. The clipboard watch
// (clipboard_watch.h), the search box's reads (clipboard_text.h) and the copy after Ctrl+C
// (x11_keys.h) read through it.
//
// Internal to platform/x11 (it names Xlib types). Not thread-safe: the connection's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
// request names it). Each request gets a property of its own out of a small set, so that an
// answer that comes after its request was given up lands where no newer request looks: such a
// late answer is dropped as it comes (an answer in increments is taken to its end, piece by
// piece, without being read), by whoever waits for events on the connection. The window is
// destroyed with the object only when no owner may still answer into it; otherwise it is left to
// the connection's end, so that an owner never writes into a window that is gone. Not copyable.
class RequestorWindow {
  public:
    explicit RequestorWindow(X11Connection& x);
    ~RequestorWindow();
    RequestorWindow(const RequestorWindow&) = delete;
    RequestorWindow& operator=(const RequestorWindow&) = delete;
    ::Window id() const { return window_; }

    // A property for a new request of `target` from the owner of `selection`, now the one
    // current request; 0 with no owner (`owner` 0) or when each of the most properties there
    // may be still waits for an answer that may come (`owner` the selection's owner).
    ::Atom Claim(::Atom selection, ::Atom target, ::Window& owner);
    // The current request ended: `settled` when the owner has nothing more to write for it,
    // else its answer is left to come and be dropped; `inIncrements` when it is one in
    // increments that was begun.
    void Release(::Atom property, bool settled, bool inIncrements);
    // Drops what `event` brings of a request given up: true when it was such an event.
    bool TakeLate(const XEvent& event);
    // No owner may still write into the window.
    bool Settled() const;

  private:
    enum class Use { Free, Current, Late, LateIncrements };
    struct Slot {
        ::Atom property = 0;
        Use use = Use::Free;
        ::Atom selection = 0;
        ::Atom target = 0;
        ::Window owner = 0;
    };
    // The properties: kFirstSlots at first, one more whenever none is free nor can be taken
    // back, up to kMostSlots (their names are interned once each, for good).
    static constexpr size_t kFirstSlots = 8;
    static constexpr size_t kMostSlots = 64;
    void AddSlot();
    Slot* Find(::Atom property);
    // Deletes the property's value unread: its type (0 when there was none) and its size.
    ::Atom DropValue(::Atom property, size_t& size);
    bool Recyclable(const Slot& slot);

    X11Connection& x_;
    ::Window window_;
    std::vector<Slot> slots_;
};

struct TransferLimits {
    std::chrono::milliseconds step{1000};  // for the first answer, and for each increment after it
    size_t maxBytes = SIZE_MAX;            // an answer longer than this is not read to its end
};

enum class TransferEnd {
    Done,      // `bytes` holds the answer
    Refused,   // the owner cannot give that target (or there is no owner)
    TimedOut,  // an answer or an increment did not come within the step or the deadline
    TooLarge,  // the answer is longer than maxBytes; what was read is dropped and the rest
               // is left to come and be dropped
    GaveUp,    // the bounds gave up
};

// One answer: its type, its format (8, 16 or 32) and its items packed tightly (format 32 as
// 4-byte items in the machine's order, whatever size Xlib gives them in).
struct SelectionAnswer {
    ::Atom type = 0;
    int format = 0;
    std::string bytes;
};

// Asks the owner of `selection` for `target` as of `time` and reads its answer, within the
// bounds' deadline whatever the owner sends (no request is made once it passed).
TransferEnd TransferSelection(X11Connection& x, RequestorWindow& requestor, ::Atom selection,
                              ::Atom target, ::Time time, const TransferLimits& limits,
                              const WaitBounds& bounds, SelectionAnswer& answer);

// The text types a clipboard owner may list, best first, and how each is decoded: the search
// box's menu counts the clipboard as text when the owner lists one of them, and its paste takes
// the best one listed.
struct TextType {
    const char* name;
    bool latin1;  // STRING is ISO Latin-1; the others are read as UTF-8
};
inline constexpr TextType kTextTypes[] = {{"UTF8_STRING", false},
                                          {"text/plain;charset=utf-8", false},
                                          {"text/plain", false},
                                          {"STRING", true}};

// The atoms of a TARGETS answer (format 32), in its order, the first `most` of them.
std::vector<::Atom> ListedAtoms(const SelectionAnswer& answer, size_t most = SIZE_MAX);

// The clipboard's text as UTF-8 as of `time`, read within the bounds: the best text type the
// owner lists (an owner that cannot list its types is asked for UTF8_STRING, then STRING);
// false when the owner gives none in time or the text is over maxBytes. `selection` names the
// selection read ("CLIPBOARD", or "PRIMARY": what is selected now).
bool ReadClipboardTextAt(X11Connection& x, RequestorWindow& requestor, ::Time time,
                         const WaitBounds& bounds, size_t maxBytes, std::string& utf8,
                         const char* selection = "CLIPBOARD");

}  // namespace tolvane::x11
