#include "platform/x11/x11_errors.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

// Last: it defines min and max as macros. It declares the per-display hooks and the display's
// serial counters.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace tolvane::x11 {

// The hooked displays and the traps open on each. Never destroyed: a display may close in
// another static object's destructor at exit. It lives in static storage rather than on the
// heap, and gives its table's memory back once no display is hooked, so that a plug-in linking
// this file leaves nothing behind when it is unloaded.
struct TrapRegistry {
    std::mutex lock;
    std::unordered_map<Display*, std::vector<XErrorTrap*>> displays;

    static TrapRegistry& Get() {
        alignas(TrapRegistry) static unsigned char storage[sizeof(TrapRegistry)];
        static TrapRegistry* registry = new (storage) TrapRegistry();
        return *registry;
    }

    // Under `lock`: records the error in the innermost trap of the display that was open when
    // the request with `serial` was sent. True when the display is hooked.
    bool Catch(Display* display, const XErrorRecord& error) {
        const auto hooked = displays.find(display);
        if (hooked == displays.end()) return false;
        XErrorTrap* claimant = nullptr;
        for (XErrorTrap* trap : hooked->second) {
            if (trap->firstSerial_ <= error.serial &&
                (claimant == nullptr || trap->firstSerial_ >= claimant->firstSerial_))
                claimant = trap;
        }
        if (claimant != nullptr && claimant->first_.code == 0) claimant->first_ = error;
        return true;
    }
};

namespace {

// Called by Xlib, with the display locked, for each error of a hooked display before the
// process's handler would be; returning 1 keeps the error from that handler. Xlib has already
// widened the error's 16-bit sequence number to the full serial in last_request_read.
int OnError(Display* display, xError* error, XExtCodes*, int* result) {
    const XErrorRecord record{error->errorCode, error->resourceID, error->majorCode,
                              display->last_request_read};
    *result = 0;
    TrapRegistry& r = TrapRegistry::Get();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.Catch(display, record) ? 1 : 0;
}

// Called by Xlib as the display closes: a later display may get the same address.
int OnClose(Display* display, XExtCodes*) {
    TrapRegistry& r = TrapRegistry::Get();
    std::lock_guard<std::mutex> hold(r.lock);
    r.displays.erase(display);
    if (r.displays.empty()) decltype(r.displays)().swap(r.displays);
    return 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display), firstSerial_(0) {
    TrapRegistry& r = TrapRegistry::Get();
    bool hooked = false;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        hooked = r.displays.count(display) != 0;
    }
    // Xlib is called outside our lock: the hook takes that lock while Xlib holds the display's.
    if (!hooked) {
        XExtCodes* codes = XAddExtension(display);
        if (codes == nullptr) return;  // out of memory: this trap catches nothing
        XESetError(display, codes->extension, OnError);
        XESetCloseDisplay(display, codes->extension, OnClose);
    }
    firstSerial_ = NextRequest(display);
    std::lock_guard<std::mutex> hold(r.lock);
    r.displays[display].push_back(this);
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    TrapRegistry& r = TrapRegistry::Get();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto hooked = r.displays.find(display_);
    if (hooked == r.displays.end()) return;
    std::vector<XErrorTrap*>& traps = hooked->second;
    traps.erase(std::remove(traps.begin(), traps.end(), this), traps.end());
}

XErrorRecord XErrorTrap::Take() {
    XSync(display_, False);
    TrapRegistry& r = TrapRegistry::Get();
    std::lock_guard<std::mutex> hold(r.lock);
    const XErrorRecord first = first_;
    first_ = {};
    return first;
}

}  // namespace tolvane::x11
