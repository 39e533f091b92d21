// LoopbackConnectProxy: an HTTP proxy for tests that carries CONNECT tunnels, listening on
// 127.0.0.1 on a port the system picks. Whatever host a CONNECT names, the tunnel goes to
// 127.0.0.1 at the port named, as a proxy tool that answers every name would; each target is
// kept as written. Every connection is served on a thread of its own.
//
// Thread-safe: Url and Targets may be called from any thread while tunnels run. The destructor
// stops accepting, ends every tunnel and waits for their threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {

class LoopbackConnectProxy {
  public:
    LoopbackConnectProxy();
    ~LoopbackConnectProxy();
    LoopbackConnectProxy(const LoopbackConnectProxy&) = delete;
    LoopbackConnectProxy& operator=(const LoopbackConnectProxy&) = delete;

    // "http://127.0.0.1:<port>".
    std::string Url() const;
    // The target of every CONNECT received so far ("host:port"), in order.
    std::vector<std::string> Targets() const;

  private:
    void AcceptLoop();
    void Serve(int connection);

    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace tolvane
