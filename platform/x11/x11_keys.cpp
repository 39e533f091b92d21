#include "platform/x11/x11_keys.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>

#include "platform/x11/clipboard_watch.h"
#include "platform/x11/selection_transfer.h"

namespace tolvane::x11 {
namespace {

// A text copied by hand is never this long; a longer answer is not taken.
constexpr size_t kMaxCopiedText = size_t{64} << 20;

// Converts the clipboard to `target` and reads the answer within the deadline.
bool ReadClipboard(X11Connection& x, const RequestorWindow& requestor, ::Atom target, Time time,
                   SteadyClock::time_point deadline, std::string& text) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    WaitBounds bounds;
    bounds.deadline = deadline;
    SelectionAnswer answer;
    if (TransferSelection(x, requestor, x.Intern("CLIPBOARD"), target, time,
                          {std::max(left, std::chrono::milliseconds(0)), kMaxCopiedText}, bounds,
                          answer) != TransferEnd::Done) {
        return false;
    }
    text = std::move(answer.bytes);
    return true;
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
    const SteadyClock::time_point deadline =
        SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    int fixesEvent = 0, fixesError = 0;
    if (!XFixesQueryExtension(x.display(), &fixesEvent, &fixesError)) return false;
    const RequestorWindow helper(x);
    const ::Atom clipboard = x.Intern("CLIPBOARD");
    XFixesSelectSelectionInput(x.display(), helper.id(), clipboard,
                               XFixesSetSelectionOwnerNotifyMask);
    x.TakeError();  // the watch is in place before the keys go out
    if (!SendControlChord(x, 'c')) return false;

    XEvent event{};
    WaitBounds bounds;
    bounds.deadline = deadline;
    if (WaitForEvent(x, bounds, event, [&](const XEvent& e) {
            if (e.type != fixesEvent + XFixesSelectionNotify) return false;
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
            return notify.selection == clipboard && notify.owner != 0;
        }) != WaitEnd::Event) {
        return false;
    }
    const Time time = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection_timestamp;
    if (ReadClipboard(x, helper, x.Intern("UTF8_STRING"), time, deadline, utf8)) return true;
    std::string latin1;
    if (!ReadClipboard(x, helper, XA_STRING, time, deadline, latin1)) return false;
    utf8 = Latin1ToUtf8(latin1);
    return true;
}

}  // namespace tolvane::x11
