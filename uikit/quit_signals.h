// Ending the program in order when the session or the user asks it to through a signal
// (SIGTERM at log-out, SIGINT, SIGHUP): the handler only writes a byte to a pipe, and the UI loop
// reads it and runs the program's own exit. While no watch exists the signals keep their default
// action.
//
// Create and destroy on the UI thread, at most one at a time. Not copyable.
#pragma once

#include <functional>
#include <memory>

namespace tolvane {

class QuitSignalWatch {
  public:
    explicit QuitSignalWatch(std::function<void()> onQuit);
    ~QuitSignalWatch();
    QuitSignalWatch(const QuitSignalWatch&) = delete;
    QuitSignalWatch& operator=(const QuitSignalWatch&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane
