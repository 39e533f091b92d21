// Tolvane: the program. Reads its switches (an auto-start request ends here), opens the window
// system, and hands the rest of its life to the Application.
#include <QApplication>
#include <mimalloc.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/ui/application.h"
#include "app/ui/startup.h"
#include "app/ui/test_hooks.h"
#include "platform/forked_child.h"
#include "platform/out_of_memory.h"
#include "platform/x11/display_probe.h"
#include "platform/x11/session_bus.h"
#include "uikit/paint_threads.h"
#include "uikit/qt_message_box.h"
#include "uikit/window_system.h"

namespace {

// The stack each thread the program starts gets, by default 8 MiB of address space each: with
// the walk's and the catch-up's workers beside the window's and the engine's threads, that is
// over 200 MiB of the start's peak, counted against any limit of the address space, while no
// thread of the program uses more than a small part of 2 MiB.
constexpr size_t kThreadStackBytes = 2u << 20;

void UseSmallerThreadStacks() {
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0) return;
    size_t size = 0;
    if (pthread_attr_getstacksize(&attributes, &size) == 0 && size > kThreadStackBytes &&
        pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0) {
        pthread_setattr_default_np(&attributes);
    }
    pthread_attr_destroy(&attributes);
}

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// Picks Qt's platform where none was chosen: X11 (XWayland under Wayland) where a display is
// named, else Wayland. False, with the reason on the error output, where there is no display to
// open: none named, or an X display that does not take the program. On X11, `held` keeps the
// connection that tried the display, until Qt has its own.
bool ChooseWindowSystem(std::shared_ptr<void>& held) {
    using tolvane::kNoWindowSystemExitCode;
    if (!Set("QT_QPA_PLATFORM")) {
        if (Set("DISPLAY")) {
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        } else if (Set("WAYLAND_DISPLAY")) {
            // Qt would try X11 first, unless the session says it is Wayland's.
            setenv("QT_QPA_PLATFORM", "wayland", 1);
        } else {
            std::fprintf(stderr,
                         "Tolvane needs a display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                         "start it inside a desktop session (exit status %d).\n",
                         kNoWindowSystemExitCode);
            return false;
        }
    }
    if (std::string_view(std::getenv("QT_QPA_PLATFORM")) != "xcb") return true;
    const char* display = std::getenv("DISPLAY");
    std::string why;
    held = tolvane::OpenXDisplay(display != nullptr ? display : "", why);
    if (held) return true;
    std::fprintf(stderr,
                 "Tolvane: could not open the X display \"%s\": %s; not starting (exit "
                 "status %d).\n",
                 display != nullptr ? display : "", why.c_str(), kNoWindowSystemExitCode);
    return false;
}

}  // namespace

// exit() of the whole process. The C library's runs the destructors of static objects at once,
// on the calling thread, while the program's other threads still use them (a walk, a save), and
// the program's own end would come after them. Defined in the program and exported
// (app/CMakeLists.txt), this one takes the C library's place for every caller in the process
// (the window system's libraries, Qt, the plug-ins): while the program runs it ends it in order
// (OnExitCalled); otherwise it hands over to the C library's.
// In a child forked from the program without exec (a plug-in's helper) it ends that child with
// its status once the C streams are written out, without the atexit handlers and static
// destructors of the process image: they are the program's, and some wait for threads of the
// program that the child does not have (Qt's D-Bus connection waits for its thread for ever).
extern "C" [[gnu::visibility("default")]] void exit(int status) noexcept {
    if (tolvane::InForkedChild()) {
        std::fflush(nullptr);
        _exit(status);
    }
    tolvane::OnExitCalled();
    using Exit = void (*)(int);
    static const auto next = reinterpret_cast<Exit>(dlsym(RTLD_NEXT, "exit"));
    next(status);
    __builtin_unreachable();
}

// quick_exit() likewise: the C library's runs only the at_quick_exit handlers and ends the
// process at once, with the status given, the index not saved. While the program runs it gets
// the same ordered end as exit() (with kIndexNotSavedExitCode when the save did not happen).
extern "C" [[gnu::visibility("default")]] void quick_exit(int status) noexcept {
    tolvane::OnExitCalled();
    using QuickExit = void (*)(int);
    static const auto next = reinterpret_cast<QuickExit>(dlsym(RTLD_NEXT, "quick_exit"));
    next(status);
    __builtin_unreachable();
}

int main(int argc, char** argv) {
    using namespace tolvane;
    // Before any thread exists, so that every one gets the smaller stack.
    UseSmallerThreadStacks();
    // A write to a connection whose other end has gone (the X server that ended with the display,
    // a closed error output) fails with EPIPE, which the program handles as that connection's
    // end, instead of ending the process on the spot without its orderly end and save. A handler
    // that does nothing, not SIG_IGN: programs the user opens start with the default again.
    struct sigaction brokenPipe {};
    brokenPipe.sa_handler = [](int) {};
    sigemptyset(&brokenPipe.sa_mask);
    sigaction(SIGPIPE, &brokenPipe, nullptr);
    // Memory that runs out ends the program with a word on what it was doing (out_of_memory.h).
    InstallOutOfMemoryEnd();
    mi_register_error(
        [](int error, void*) {
            if (error == ENOMEM) OnAllocationRefused();
        },
        nullptr);
    const MemoryActivity activity("starting or running the search window");
    // Memory freed by threads that have ended (the build's walkers, the catch-up's comparers)
    // goes back to the system instead of staying with their abandoned heaps: a resident program
    // should not keep the peak of its start for the rest of the session.
    mi_option_set_enabled(mi_option_abandoned_page_decommit, true);
    // Memory a thread frees goes back at once rather than after a delay: the allocator carries out
    // a delayed return only when that thread calls on it again, and after the start most threads
    // sleep until the next keystroke, so each would keep what it last freed (about a MiB per
    // worker). Large result lists, where faulting pages in again would cost, are kept by their
    // own pools (util/buffer_pool.h).
    mi_option_set(mi_option_decommit_delay, 0);
    mi_option_set(mi_option_segment_decommit_delay, 0);
    // -kjzqd writes the auto-start entry and ends: it needs no display.
    RegisterAutoStart([](int code) { _exit(code); });

    // The middle button and the window services speak X11; under Wayland that is XWayland.
    // A Wayland session without it still gets the window, through Qt's Wayland platform (the
    // X11 services say they are missing). A platform chosen explicitly (offscreen, for tests) is
    // kept. An X display is tried before Qt is given it: Qt aborts on one it cannot open.
    std::shared_ptr<void> triedDisplay;
    if (!ChooseWindowSystem(triedDisplay)) return kNoWindowSystemExitCode;
    WatchWindowSystemMessages();

    // Where the session has no D-Bus session bus, none is started (platform/x11/session_bus.h).
    LeaveNoSessionBusToStart();
    QApplication qtApplication(argc, argv);
    WindowSystemOpened();
    triedDisplay.reset();
    SettleSessionBus();
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setDesktopFileName(QStringLiteral("Tolvane"));
    InstallQtMessageBoxes();
    // Qt's pool would start a thread per processor for every tall fill and keep each for half a
    // minute, with a heap and a stack of its own.
    LimitQtWorkerThreads();
    InstallQtTranslations(QLocale::system());

    ApplicationServices services;
    ApplyTestHooks(services);
    int code = 0;
    {
        Application application(std::move(services));
        code = application.Start();
    }
    return EndProcess(code);
}
