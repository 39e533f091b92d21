// EngineThread: a worker thread that runs one bound body and can be asked to stop. The body
// polls IsStopRequested between units of work; a body that sleeps on a condition of its own
// gets woken by the wake function when a stop is requested.
//
// Start, RequestStop and StopAndWait may be called from any thread; StopAndWait on the worker
// itself, or on a parked one, only requests the stop. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tolvane {

class EngineThread {
  public:
    using Body = std::function<void(EngineThread&)>;

    EngineThread() = default;
    // Asks a running body to stop and waits for it.
    ~EngineThread();
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // Binds the body; `wake` (may be empty) is called after a stop was requested, to wake a
    // body waiting on a condition of its own. Bind before Start.
    void Bind(Body body, std::function<void()> wake = {});

    // Starts the body unless it is running. Returns 1 when it runs (also when it already ran),
    // 0 when no thread could be created.
    int32_t Start();

    // True once a stop was requested.
    bool IsStopRequested() const { return stop_.load(); }

    // The stop request as a token, for waits that take one (std::stop_callback,
    // std::condition_variable_any): it is requested together with IsStopRequested. Call from the
    // body; a new Start hands out a new token.
    std::stop_token StopToken() const { return stopSource_.get_token(); }

    // True while the body runs.
    bool IsRunning() const { return running_.load(); }

    // Sets the stop request and wakes the body; does not wait.
    void RequestStop();

    // When a body runs: requests the stop and waits until the body has returned.
    void StopAndWait();
    // The same, but the wait ends (the request made) as soon as `away` answers true: for a body
    // that runs code of others holding nothing of its owner's (a plug-in's handler), which is
    // not waited for.
    void StopAndWaitUnless(const std::function<bool()>& away);

    // When a body runs: waits until it has returned, without asking it to stop.
    void Join();

    // Parks the calling thread, whichever it is, until the process ends: for a thread that met
    // the end of the program while another thread carries it out (a display lost, an exit() in a
    // handler it called). StopAndWait never waits for a parked worker.
    [[noreturn]] static void ParkForever();

  private:
    std::mutex lock_;  // guards thread_ against concurrent Start/StopAndWait
    std::thread thread_;
    Body body_;
    std::function<void()> wake_;
    std::atomic<bool> stop_{false};
    std::stop_source stopSource_;
    std::atomic<bool> running_{false};
};

}  // namespace tolvane
