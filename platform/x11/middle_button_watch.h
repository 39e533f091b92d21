// MiddleButtonWatch: reports every press of the middle mouse button anywhere on the X display,
// with the client window under the pointer at that moment, from a thread of its own.
//
// It takes a passive grab of button 2 (with any modifiers) on the root window, so the press
// never reaches the window under the pointer: the watch gets the press and its release instead.
// Where the grab is refused (another program holds it), it falls back to XInput2's raw button
// events, which only observe: the press then reaches the window too.
//
// Thread-safe: the callback runs on the watch's thread; destroying the watch stops that thread
// and waits for it (never destroy it from inside the callback). Not copyable.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/x11/x11_desktop.h"

namespace tolvane {

namespace x11 {
class X11Connection;
}

class MiddleButtonWatch {
  public:
    enum class Mode {
        Swallowing,  // the grab: the press reaches no other window
        Observing,   // raw events: the press also reaches the window under the pointer
    };
    // Called for each press with the client window under the pointer (0 over the desktop's
    // background).
    using OnPress = std::function<void(X11WindowId window)>;

    // Starts watching; null when there is no display or neither way of watching works.
    static std::unique_ptr<MiddleButtonWatch> Start(OnPress onPress);
    ~MiddleButtonWatch();
    MiddleButtonWatch(const MiddleButtonWatch&) = delete;
    MiddleButtonWatch& operator=(const MiddleButtonWatch&) = delete;

    Mode mode() const { return mode_; }

  private:
    MiddleButtonWatch(std::unique_ptr<x11::X11Connection> x, Mode mode, int xiOpcode,
                      OnPress onPress);
    void Run();

    std::unique_ptr<x11::X11Connection> x_;
    Mode mode_;
    int xiOpcode_;
    OnPress onPress_;
    int wake_[2] = {-1, -1};  // a pipe: writing to it ends Run
    std::thread thread_;
};

}  // namespace tolvane
