// A small X client for the tests of the desktop services: one top-level window (with a child
// window filling most of it, as a control would) that reports on standard output, one line each:
//   ready <window id> <pid>     once its window is mapped
//   press <button> / release <button>
//   key ctrl+<letter>           a letter typed with Control held (ctrl+shift+<letter> with Shift)
//   key shift+insert            Insert typed with Shift held
//   focus in / focus out
// On Ctrl+C it takes the clipboard with the text given as its second argument ("-" leaves the
// clipboard alone) and hands that text to whoever asks for it.
//
// Options after the clipboard text change what the window says of itself:
//   no-pid          no _NET_WM_PID, as some programs' windows
//   pid=<n>         _NET_WM_PID n instead of its own process id
//   machine=<name>  WM_CLIENT_MACHINE name (by default the window has none)
//   class=<class>   WM_CLASS class (the instance is tolvane-test-client)
//   primary         owns the PRIMARY selection with the clipboard text once mapped, as a
//                   terminal does with what is selected in it
//
// Usage: tolvane_x11_test_client <title> <clipboard text or -> [option...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string title = argv[1];
    const std::string clipboardText = argv[2];
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const Window window = XCreateSimpleWindow(d, root, 100, 100, 300, 200, 0, 0,
                                              WhitePixel(d, screen));
    const Window child = XCreateSimpleWindow(d, window, 10, 10, 280, 180, 0, 0,
                                             BlackPixel(d, screen));
    const long mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | FocusChangeMask |
                      StructureNotifyMask;
    XSelectInput(d, window, mask);
    XSelectInput(d, child, ButtonPressMask | ButtonReleaseMask);

    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XStoreName(d, window, title.c_str());
    const long pid = getpid();
    long claimedPid = pid;
    bool withPid = true;
    bool ownPrimary = false;
    std::string className = "TolvaneTest";
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "no-pid") {
            withPid = false;
        } else if (option.rfind("pid=", 0) == 0) {
            claimedPid = std::stol(option.substr(4));
        } else if (option.rfind("machine=", 0) == 0) {
            const std::string machine = option.substr(8);
            XChangeProperty(d, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(machine.data()),
                            static_cast<int>(machine.size()));
        } else if (option == "primary") {
            ownPrimary = true;
        } else if (option.rfind("class=", 0) == 0) {
            className = option.substr(6);
        }
    }
    if (withPid) {
        XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&claimedPid), 1);
    }
    XClassHint hint{const_cast<char*>("tolvane-test-client"), className.data()};
    XSetClassHint(d, window, &hint);
    XWMHints wmHints{};
    wmHints.flags = InputHint;
    wmHints.input = True;
    XSetWMHints(d, window, &wmHints);
    XMapWindow(d, child);
    XMapWindow(d, window);

    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom targets = XInternAtom(d, "TARGETS", False);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
            case MapNotify:
                if (e.xmap.window != window) break;
                if (ownPrimary) XSetSelectionOwner(d, XA_PRIMARY, window, CurrentTime);
                printf("ready %lu %ld\n", window, pid);
                break;
            case ButtonPress:
                printf("press %u\n", e.xbutton.button);
                break;
            case ButtonRelease:
                printf("release %u\n", e.xbutton.button);
                break;
            case FocusIn:
                printf("focus in\n");
                break;
            case FocusOut:
                printf("focus out\n");
                break;
            case KeyPress: {
                char letter = 0;
                const KeySym sym = XLookupKeysym(&e.xkey, 0);
                if (sym >= XK_a && sym <= XK_z) letter = static_cast<char>('a' + (sym - XK_a));
                const bool shift = (e.xkey.state & ShiftMask) != 0;
                if (sym == XK_Insert && shift) printf("key shift+insert\n");
                if (letter != 0 && (e.xkey.state & ControlMask) != 0) {
                    printf(shift ? "key ctrl+shift+%c\n" : "key ctrl+%c\n", letter);
                    if (letter == 'c' && clipboardText != "-")
                        XSetSelectionOwner(d, clipboard, window, e.xkey.time);
                }
                break;
            }
            case SelectionRequest: {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                reply.xselection.property = r.property;
                if (r.target == utf8 || r.target == XA_STRING) {
                    XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(clipboardText.data()),
                                    static_cast<int>(clipboardText.size()));
                } else if (r.target == targets) {
                    const Atom list[] = {targets, utf8, XA_STRING};
                    XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list), 3);
                } else {
                    reply.xselection.property = 0;
                }
                XSendEvent(d, r.requestor, False, 0, &reply);
                XFlush(d);
                break;
            }
            default:
                break;
        }
    }
}
