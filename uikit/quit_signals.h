// Ending the program in order when the session or the user asks it to through a signal
// (SIGTERM at log-out, SIGINT, SIGHUP): the handler only writes to a pipe and an event counter.
// The UI loop reads the pipe and runs `onQuit`, the program's own exit; a thread of the watch
// reads the counter and runs `onSignal` at once. `onSignal` is what holds when the UI thread does not come
// back to its loop (a plug-in whose load never returns, a window system that never answers): it
// arms the end's time limit, which then ends the process whatever the UI thread is doing. While
// no watch exists the signals keep their default action.
//
// Create and destroy on the UI thread, at most one at a time. Not copyable.
#pragma once

#include <functional>
#include <memory>

namespace tolvane {

class QuitSignalWatch {
  public:
    // `onQuit` runs on the UI loop for each signal; `onSignal`, when given, runs on the watch's
    // own thread for each signal, whatever the UI thread is doing.
    explicit QuitSignalWatch(std::function<void()> onQuit, std::function<void()> onSignal = {});
    // Restores the previous actions, then stops and joins the watch's thread.
    ~QuitSignalWatch();
    QuitSignalWatch(const QuitSignalWatch&) = delete;
    QuitSignalWatch& operator=(const QuitSignalWatch&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane
