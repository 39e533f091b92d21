#include "platform/x11/x11_keys.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>

#include "platform/x11/selection_transfer.h"

namespace tolvane::x11 {
namespace {

// A text copied by hand is never this long; a longer answer is not taken.
constexpr size_t kMaxCopiedText = size_t{64} << 20;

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

bool CopyClipboardAfterKeys(X11Connection& x, RequestorWindow& helper, const WaitBounds& bounds,
                            std::string& utf8) {
    int fixesEvent = 0, fixesError = 0;
    if (!XFixesQueryExtension(x.display(), &fixesEvent, &fixesError)) return false;
    const ::Atom clipboard = x.Intern("CLIPBOARD");
    // The window outlives this call: its watch of the owner ends with it.
    struct Watch {
        X11Connection& x;
        ::Window window;
        ::Atom clipboard;
        ~Watch() { XFixesSelectSelectionInput(x.display(), window, clipboard, 0); }
    } watch{x, helper.id(), clipboard};
    XFixesSelectSelectionInput(x.display(), helper.id(), clipboard,
                               XFixesSetSelectionOwnerNotifyMask);
    x.TakeError();  // the watch is in place before the keys go out
    if (!SendControlChord(x, 'c')) return false;

    XEvent event{};
    if (WaitForEvent(x, bounds, event, [&](const XEvent& e) {
            if (helper.TakeLate(e) || e.type != fixesEvent + XFixesSelectionNotify) return false;
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
            return notify.selection == clipboard && notify.owner != 0;
        }) != WaitEnd::Event) {
        return false;
    }
    const Time time = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection_timestamp;
    return ReadClipboardTextAt(x, helper, time, bounds, kMaxCopiedText, utf8);
}

}  // namespace tolvane::x11
