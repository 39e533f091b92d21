#include "plugins/clipboard/x11_clip_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <string>

#include "platform/text_codec.h"
#include "platform/x11/x11_errors.h"

namespace tolvane::clipboard {
namespace {

// The process of the client that created the window, as the X server knows it; -1 when unknown.
int64_t ClientPid(Display* display, Window window) {
    int events = 0, errors = 0;
    if (!XResQueryExtension(display, &events, &errors)) return -1;
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return -1;
    int64_t pid = -1;
    for (long k = 0; k < count && pid < 0; ++k) {
        if (XResGetClientIdType(&values[k]) == XRES_CLIENT_ID_PID) pid = XResGetClientPid(&values[k]);
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

// The window's _NET_WM_PID; -1 when it has none.
int64_t WindowPid(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None) return -1;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    int64_t pid = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && format == 32 && items == 1) {
        pid = static_cast<int64_t>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return pid;
}

}  // namespace

std::u16string ExecutableNameOf(int64_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string path(4096, '\0');
    const ssize_t n = readlink(link.c_str(), path.data(), path.size());
    if (n <= 0) return u"";
    path.resize(static_cast<size_t>(n));
    return Utf8ToUtf16(path.substr(path.find_last_of('/') + 1));
}

X11ClipSourceLookup::~X11ClipSourceLookup() {
    if (display_ != nullptr && !helper_.broken.load()) XCloseDisplay(static_cast<Display*>(display_));
}

ClipSource X11ClipSourceLookup::SourceOf(intptr_t ownerWindow) {
    if (!tried_) {
        tried_ = true;
        display_ = XOpenDisplay(nullptr);
        if (display_ != nullptr) ConfineDisplayLoss(display_, &helper_);
    }
    ClipSource source;
    auto* display = static_cast<Display*>(display_);
    if (display == nullptr || helper_.broken.load()) return source;
    // A window that vanished between two requests must not end the program: its errors are
    // caught here, and the lookup gives what it could learn.
    const x11::XErrorTrap errors(display);
    const auto owner = static_cast<Window>(ownerWindow);
    if (owner != None) {
        source.window = static_cast<intptr_t>(owner);
        // The client's pid is the process that connected, which may have handed the selection
        // to a child and ended (as xclip does); the window's own claim is tried next.
        for (const int64_t pid : {ClientPid(display, owner), WindowPid(display, owner)}) {
            if (pid <= 0) continue;
            source.program = ExecutableNameOf(pid);
            if (!source.program.empty()) break;
        }
    }
    return source;
}

}  // namespace tolvane::clipboard
