// LoopbackConnectProxy: an HTTP proxy for tests that carries CONNECT tunnels, listening on
// 127.0.0.1 on a port the system picks. Whatever host a CONNECT names, the tunnel goes to
// 127.0.0.1 at the port named, as a proxy tool that answers every name would; each target is
// kept as written. Every connection is served on a thread of its own.
//
// Thread-safe: Url and Targets may be called from any thread while tunnels run. The destructor
// stops accepting, ends every tunnel and waits for their threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/http/testing/loopback_listener.h"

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
    void Serve(int connection);

    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    // Last: its connection threads end before the members above go.
    LoopbackListener listener_;
};

}  // namespace tolvane
