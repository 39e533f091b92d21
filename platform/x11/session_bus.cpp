#include "platform/x11/session_bus.h"

#include <QDBusConnection>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tolvane {
namespace {

constexpr char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// An address no connection can reach, which libdbus takes as it stands: it starts nothing.
constexpr char kNoBusAddress[] = "unix:path=/nonexistent/tolvane-no-session-bus";

bool placed = false;    // this process set the address above
bool wasEmpty = false;  // in place of an empty one (else of none)

// The user's bus socket that libdbus uses where the environment names no bus.
bool RuntimeBusExists() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return false;
    struct stat st {};
    const std::string socket = std::string(runtime) + "/bus";
    return stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

bool LeaveNoSessionBusToStart() {
    const char* address = std::getenv(kAddressVariable);
    if ((address != nullptr && address[0] != '\0') || RuntimeBusExists()) return true;
    wasEmpty = address != nullptr;
    setenv(kAddressVariable, kNoBusAddress, 1);
    placed = true;
    std::fputs("Tolvane: this session has no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not "
               "set), and the program starts none: a located file's folder opens without the "
               "file selected, and trays and accessibility reached over D-Bus are not used.\n",
               stderr);
    return false;
}

void SettleSessionBus() {
    if (!placed) return;
    // The connection Qt keeps for the process is made now, while the address above is in place.
    (void)QDBusConnection::sessionBus().isConnected();
    if (wasEmpty) {
        setenv(kAddressVariable, "", 1);
    } else {
        unsetenv(kAddressVariable);
    }
}

}  // namespace tolvane
