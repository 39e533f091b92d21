// Which local process a window belongs to, from what the X server and the window say.
//
// The X server's record (the X-Resource extension's client id: the process at the other end of
// the window's connection) is the only first-hand answer; what a window says of itself
// (_NET_WM_PID, WM_CLIENT_MACHINE) any client may set as it likes. So the server's process is the
// owner, and the window's own words only take an answer away:
//   - no server record (a client over TCP, a server without the extension, a server that numbers
//     processes in another namespace than ours): unknown;
//   - WM_CLIENT_MACHINE names another machine: the program runs there and reaches this display
//     through a local forwarder (ssh -X), which is the process the server knows: unknown;
//   - _NET_WM_PID names another process than the server's, as that process is numbered in any of
//     its namespaces (a sandboxed program numbers itself in its own): unknown.
// An unknown owner is 0: nothing is offered or done to a process for that window.
//
// Thread-safe: a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct WindowOwnerClaims {
    // The process of the window's connection as the server knows it; 0 when it knows none.
    int64_t serverProcessId = 0;
    // The server names our own connection with our own process id: its numbers are ours.
    bool serverNumbersAsWeDo = false;
    // That process's ids in its namespaces, outermost first (ProcessNamespaceIds).
    std::vector<int64_t> serverProcessNamespaceIds;
    // What the window says: _NET_WM_PID and WM_CLIENT_MACHINE, when it has them.
    std::optional<int64_t> netWmPid;
    std::optional<std::string> clientMachine;
};

// The local process the window belongs to; 0 when that cannot be known.
int64_t WindowOwnerProcess(const WindowOwnerClaims& claims, std::string_view thisMachine);

}  // namespace tolvane
