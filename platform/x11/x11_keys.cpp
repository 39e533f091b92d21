#include "platform/x11/x11_keys.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/x11/selection_transfer.h"

namespace tolvane::x11 {
bool SendKeyChord(X11Connection& x, std::initializer_list<KeySym> modifiers, KeySym key) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x.display(), &event, &error, &major, &minor)) return false;
    std::vector<KeyCode> held;
    for (const KeySym modifier : modifiers) {
        held.push_back(XKeysymToKeycode(x.display(), modifier));
        if (held.back() == 0) return false;
    }
    const KeyCode code = XKeysymToKeycode(x.display(), key);
    if (code == 0) return false;
    Display* d = x.display();
    for (const KeyCode modifier : held) XTestFakeKeyEvent(d, modifier, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        XTestFakeKeyEvent(d, *it, False, CurrentTime);
    return x.TakeError() == 0;
}

bool SendControlChord(X11Connection& x, char letter) {
    if (letter < 'a' || letter > 'z') return false;
    return SendKeyChord(x, {XK_Control_L}, XK_a + (letter - 'a'));
}

bool CopyClipboardAfterKeys(X11Connection& x, RequestorWindow& helper, const WaitBounds& bounds,
                            bool withShift, std::string& utf8) {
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
    const bool sent = withShift ? SendKeyChord(x, {XK_Control_L, XK_Shift_L}, XK_c)
                                : SendControlChord(x, 'c');
    if (!sent) return false;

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
