/*
 * Returns the server's process for a window, or 0 when the server's numbers are not ours, or when
 * the window's machine or _NET_WM_PID contradicts the server.
 */
#include "platform/x11/window_owner.h"

#include <algorithm>

namespace tolvane {

int64_t WindowOwnerProcess(const WindowOwnerClaims& claims, std::string_view thisMachine) {
    if (!claims.serverNumbersAsWeDo || claims.serverProcessId <= 0) return 0;
    if (claims.clientMachine && (thisMachine.empty() || *claims.clientMachine != thisMachine))
        return 0;
    if (claims.netWmPid) {
        const std::vector<int64_t>& ids = claims.serverProcessNamespaceIds;
        // For example, a sandboxed process with ids {4321, 1} passes with netWmPid 1.
        if (std::find(ids.begin(), ids.end(), *claims.netWmPid) == ids.end()) return 0;
    }
    return claims.serverProcessId;
}

}  // namespace tolvane
