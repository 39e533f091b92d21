#include "platform/x11/x11_desktop.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/process_identity.h"
#include "platform/text_codec.h"
#include "platform/x11/clipboard_text.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_keys.h"
#include "platform/x11/window_owner.h"
#include "platform/x11/x11_window_states.h"

// After Xlib (x11_connection.h): the extension's header does not include it itself.
#include <X11/extensions/XRes.h>
#include <X11/keysym.h>

namespace tolvane {

using x11::X11Connection;

namespace {

bool WindowExists(X11Connection& x, ::Window window) {
    if (window == 0) return false;
    XWindowAttributes attributes{};
    const Status status = XGetWindowAttributes(x.display(), window, &attributes);
    return x.TakeError() == 0 && status != 0;
}

// True when an EWMH window manager runs (its check window names itself).
bool HasWindowManager(X11Connection& x) {
    const ::Atom check = x.Intern("_NET_SUPPORTING_WM_CHECK");
    const std::vector<unsigned long> root = ReadCardinals(x, x.root(), check, XA_WINDOW);
    if (root.empty() || root[0] == 0) return false;
    const std::vector<unsigned long> self = ReadCardinals(x, root[0], check, XA_WINDOW);
    return !self.empty() && self[0] == root[0];
}

// The process at the other end of the connection that made `resource` (any id of that
// connection's range), as the server knows it; 0 when it knows none.
int64_t PidFromResourceExtension(X11Connection& x, XID resource) {
    int event = 0;
    int error = 0;
    if (!XResQueryExtension(x.display(), &event, &error)) return 0;
    XResClientIdSpec spec{resource, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    int64_t pid = 0;
    if (XResQueryClientIds(x.display(), 1, &spec, &count, &values) == Success) {
        for (long i = 0; i < count && pid <= 0; ++i) {
            const pid_t found = XResGetClientPid(&values[i]);
            if (found > 0) pid = found;
        }
        XResClientIdsDestroy(count, values);
    }
    x.TakeError();
    return pid;
}

}  // namespace

std::unique_ptr<X11Desktop> X11Desktop::Open() {
    std::unique_ptr<X11Connection> connection = X11Connection::Open("the desktop services");
    if (!connection) return nullptr;
    return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(connection)));
}

X11Desktop::X11Desktop(std::unique_ptr<X11Connection> connection) : x_(std::move(connection)) {}

X11Desktop::~X11Desktop() = default;

X11WindowId X11Desktop::ClientWindowAtPointer() {
    std::lock_guard<std::mutex> hold(lock_);
    ::Window rootReturn = 0;
    ::Window child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(x_->display(), x_->root(), &rootReturn, &child, &rootX, &rootY, &winX,
                       &winY, &buttons)) {
        return 0;
    }
    return x11::FindClientWindow(*x_, child);
}

X11WindowId X11Desktop::ClientWindowOf(X11WindowId window) {
    std::lock_guard<std::mutex> hold(lock_);
    if (window == 0 || window == x_->root()) return 0;
    const ::Window inside = x11::ClientWindowHolding(*x_, window);
    return inside != 0 ? inside : x11::FindClientWindow(*x_, window);
}

X11WindowId X11Desktop::ActiveWindow() {
    std::lock_guard<std::mutex> hold(lock_);
    if (HasWindowManager(*x_)) {
        const std::vector<unsigned long> active =
            ReadCardinals(*x_, x_->root(), x_->Intern("_NET_ACTIVE_WINDOW"), XA_WINDOW);
        return active.empty() ? 0 : active[0];
    }
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_->display(), &focus, &revert);
    if (focus == PointerRoot || focus == 0) return 0;
    return x11::ClientWindowHolding(*x_, focus);
}

bool X11Desktop::ServerNumbersAsWeDo() {
    if (!serverNumbersAsWeDo_) {
        // An id of our own connection's range names our connection: its process must be us. A
        // server in another process namespace, or reached through a forwarder, names another.
        const XID ours = XAllocID(x_->display());
        serverNumbersAsWeDo_ = PidFromResourceExtension(*x_, ours) == getpid();
    }
    return *serverNumbersAsWeDo_;
}

int64_t X11Desktop::WindowProcessId(X11WindowId window) {
    std::lock_guard<std::mutex> hold(lock_);
    if (window == 0 || window == x_->root()) return 0;
    WindowOwnerClaims claims;
    claims.serverNumbersAsWeDo = ServerNumbersAsWeDo();
    claims.serverProcessId = PidFromResourceExtension(*x_, window);
    // The server answers for the connection that the window's id range belongs to; once the
    // window is gone, that range may have passed to another client.
    if (!WindowExists(*x_, window)) return 0;
    const std::vector<unsigned long> pid =
        ReadCardinals(*x_, window, x_->Intern("_NET_WM_PID"), XA_CARDINAL);
    if (!pid.empty()) claims.netWmPid = static_cast<int64_t>(pid[0]);
    std::string machine = ReadBytes(*x_, window, XA_WM_CLIENT_MACHINE, 0);
    while (!machine.empty() && machine.back() == '\0') machine.pop_back();
    if (!machine.empty()) claims.clientMachine = std::move(machine);
    claims.serverProcessNamespaceIds = ProcessNamespaceIds(claims.serverProcessId);
    return WindowOwnerProcess(claims, ThisMachineName());
}

void X11Desktop::RequestActivation(X11WindowId window) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!WindowExists(*x_, window)) return;
    if (HasWindowManager(*x_)) {
        x11::SendRootMessage(x_->display(), window, x_->Intern("_NET_ACTIVE_WINDOW"),
                             x11::kSourceUser, CurrentTime);
        return;
    }
    XMapRaised(x_->display(), window);
    XSetInputFocus(x_->display(), window, RevertToParent, CurrentTime);
    x_->TakeError();
}

bool X11Desktop::SetKeepAbove(X11WindowId window, bool above) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!WindowExists(*x_, window)) return false;
    x11::ChangeNetWmStates(x_->display(), window, above, {"_NET_WM_STATE_ABOVE"},
                           x11::kSourceUser);
    return x_->TakeError() == 0;
}

bool X11Desktop::IsKeptAbove(X11WindowId window) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::vector<unsigned long> states =
        ReadCardinals(*x_, window, x_->Intern("_NET_WM_STATE"), XA_ATOM);
    const ::Atom above = x_->Intern("_NET_WM_STATE_ABOVE");
    return std::find(states.begin(), states.end(), above) != states.end();
}

std::u16string X11Desktop::WindowTitle(X11WindowId window) {
    std::lock_guard<std::mutex> hold(lock_);
    if (window == 0) return {};
    const std::string utf8 =
        ReadBytes(*x_, window, x_->Intern("_NET_WM_NAME"), x_->Intern("UTF8_STRING"));
    if (!utf8.empty()) return Utf8ToUtf16(utf8);
    XTextProperty property{};
    std::u16string title;
    if (XGetWMName(x_->display(), window, &property) != 0 && property.value != nullptr) {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(x_->display(), &property, &list, &count) >= Success &&
            list != nullptr) {
            if (count > 0) title = Utf8ToUtf16(list[0]);
            XFreeStringList(list);
        }
        XFree(property.value);
    }
    x_->TakeError();
    return title;
}

bool X11Desktop::SetWindowTitle(X11WindowId window, std::u16string_view title) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!WindowExists(*x_, window)) return false;
    std::string utf8 = Utf16ToUtf8(title);
    XChangeProperty(x_->display(), window, x_->Intern("_NET_WM_NAME"), x_->Intern("UTF8_STRING"),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
    char* list[] = {utf8.data()};
    XTextProperty property{};
    if (Xutf8TextListToTextProperty(x_->display(), list, 1, XStdICCTextStyle, &property) >=
        Success) {
        XSetWMName(x_->display(), window, &property);
        XFree(property.value);
    }
    return x_->TakeError() == 0;
}

bool X11Desktop::SendControlKey(char letter) {
    std::lock_guard<std::mutex> hold(lock_);
    return x11::SendControlChord(*x_, letter);
}

PasteChord X11Desktop::PasteChordOf(X11WindowId window) {
    std::lock_guard<std::mutex> hold(lock_);
    if (window == 0) return PasteChord::ControlV;
    XClassHint hint{};
    PasteChord keys = PasteChord::ControlV;
    if (XGetClassHint(x_->display(), window, &hint) != 0) {
        keys = PasteChordForWindowClass(hint.res_name != nullptr ? hint.res_name : "",
                                       hint.res_class != nullptr ? hint.res_class : "");
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    x_->TakeError();
    return keys;
}

bool X11Desktop::SendPasteChord(PasteChord keys) {
    std::lock_guard<std::mutex> hold(lock_);
    switch (keys) {
        case PasteChord::ControlShiftV:
            return x11::SendKeyChord(*x_, {XK_Control_L, XK_Shift_L}, XK_v);
        case PasteChord::ShiftInsert:
            return x11::SendKeyChord(*x_, {XK_Shift_L}, XK_Insert);
        case PasteChord::ControlV:
            break;
    }
    return x11::SendControlChord(*x_, 'v');
}

bool X11Desktop::CopySelection(CopyChord keys, int32_t timeoutMs, std::u16string& text) {
    std::string utf8;
    if (!CopyTextAfterKeys(std::chrono::milliseconds(timeoutMs), keys, utf8)) return false;
    text = Utf8ToUtf16(utf8);
    return true;
}

}  // namespace tolvane
