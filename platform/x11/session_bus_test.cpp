#include "platform/x11/session_bus.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "util/temp_folder.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// A bus's socket at `path` (its bus gone: a connection is refused at once).
bool MakeSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool made =
        fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return made;
}

struct BusCase {
    const char* what;
    const char* address;  // DBUS_SESSION_BUS_ADDRESS; null: unset
    bool socket;          // a bus socket at $XDG_RUNTIME_DIR/bus
    bool named;
};

// The start of the program as main makes it, in a home and runtime folder of its own; 0 when
// all went as the case wants.
int StartAs(const BusCase& c) {
    const TempFolder home("tolvane-bus");
    const std::string folder = home.path().string();
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    if (c.address != nullptr) {
        setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (c.socket && !MakeSocket(folder + "/bus")) return 3;
    const bool named = LeaveNoSessionBusToStart();
    int argc = 1;
    char name[] = "session_bus_test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    SettleSessionBus();
    const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const bool environmentKept = c.address == nullptr
                                     ? after == nullptr
                                     : after != nullptr && std::string(after) == c.address;
    const bool connected = QDBusConnection::sessionBus().isConnected();
    const bool launched = fs::exists(folder + "/.dbus") || fs::exists(folder + "/dbus-1");
    std::fprintf(stderr, "named %d, environment kept %d, connected %d, launched %d\n", named,
                 environmentKept, connected, launched);
    return named == c.named && environmentKept && !launched && (c.named || !connected) ? 0 : 1;
}

// Where the session names a bus it is used as named; where it names none, the process's
// connections fail at once instead of starting one (no ~/.dbus, no dbus-1 folder), and the
// programs it starts get the environment it was given. Each case runs in a process of its own
// (Qt keeps its session-bus connection for the life of a process).
TEST(SessionBus, ABusIsUsedWhereTheSessionNamesOneAndNeverStarted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BusCase cases[] = {
        {"no bus", nullptr, false, false},
        {"an empty address", "", false, false},
        {"the user's bus socket", nullptr, true, true},
        {"an address", "unix:path=/nonexistent/elsewhere", false, true},
    };
    for (const BusCase& c : cases)
        EXPECT_EXIT(_exit(StartAs(c)), ::testing::ExitedWithCode(0), "") << c.what;
}

}  // namespace
}  // namespace tolvane
