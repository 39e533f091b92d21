#include "platform/x11/x11_window_states.h"

#include <algorithm>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace tolvane::x11 {

bool ChangeNetWmStates(Display* display, ::Window window, bool add,
                       std::initializer_list<const char*> names, long source) {
    XWindowAttributes attributes{};
    if (window == 0 || XGetWindowAttributes(display, window, &attributes) == 0) return false;
    const ::Atom property = XInternAtom(display, "_NET_WM_STATE", False);
    std::vector<::Atom> states;
    for (const char* name : names) states.push_back(XInternAtom(display, name, False));

    if (attributes.map_state != IsUnmapped) {
        for (const ::Atom state : states) {
            // data.l[0] is _NET_WM_STATE_ADD (1) or _NET_WM_STATE_REMOVE (0).
            SendRootMessage(display, window, property, add ? 1 : 0, static_cast<long>(state), 0,
                            source);
        }
        return true;
    }
    std::vector<::Atom> atoms;
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_ATOM && format == 32) {
            const auto* existing = reinterpret_cast<const ::Atom*>(data);
            atoms.assign(existing, existing + count);
        }
        XFree(data);
    }
    for (const ::Atom state : states) {
        const auto at = std::find(atoms.begin(), atoms.end(), state);
        if (add && at == atoms.end()) atoms.push_back(state);
        if (!add && at != atoms.end()) atoms.erase(at);
    }
    XChangeProperty(display, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
    XFlush(display);
    return true;
}

}  // namespace tolvane::x11
