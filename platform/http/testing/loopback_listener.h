// LoopbackListener: a TCP listener on 127.0.0.1 at a port the system picks, for the tests'
// servers. Once started, every accepted connection is served on a thread of its own.
//
// Thread-safe: Port and stopping may be read from any thread. The destructor stops accepting,
// raises stopping() and waits for every connection thread: an owner declares its listener last,
// so that the threads end before anything they use goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace tolvane {

class LoopbackListener {
  public:
    // Serves one accepted connection, and closes it.
    using Serve = std::function<void(int connection)>;

    // Listens at once (Port is known), accepting nothing before Start.
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Starts accepting connections; call once.
    void Start(Serve serve);
    uint16_t Port() const { return port_; }
    // Raised when the listener goes: connection threads end their work.
    const std::atomic<bool>& stopping() const { return stopping_; }

  private:
    void AcceptLoop();

    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    Serve serve_;
    std::vector<std::thread> connections_;  // only the accepting thread adds to it
    std::thread acceptor_;
};

}  // namespace tolvane
