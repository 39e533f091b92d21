#include "platform/x11/window_owner.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(WindowOwnerTest, OnlyTheServersProcessOwnsAWindowAndOnlyWhenTheWindowAgrees) {
    constexpr int64_t kServer = 4100;
    const struct {
        const char* what;
        WindowOwnerClaims claims;
        int64_t owner;
    } cases[] = {
        {"the server's process, nothing said", {kServer, true, {kServer}, {}, {}}, kServer},
        {"the window agrees", {kServer, true, {kServer}, kServer, "here"}, kServer},
        {"a sandbox numbers itself in its own namespace", {kServer, true, {kServer, 2}, 2, "here"},
         kServer},
        {"it names a process of ours", {kServer, true, {kServer}, 77, "here"}, 0},
        {"it names a process, nobody confirms", {kServer, true, {}, 77, {}}, 0},
        {"a program of another machine behind a forwarder", {kServer, true, {kServer}, 900, "far"},
         0},
        {"another machine even with our number", {kServer, true, {kServer}, kServer, "far"}, 0},
        {"another machine, a name that only starts like ours", {kServer, true, {kServer}, {},
         "here.example.org"}, 0},
        {"no server record (a client over TCP)", {0, true, {}, 77, "here"}, 0},
        {"a server that numbers processes otherwise", {kServer, false, {kServer}, kServer, "here"},
         0},
    };
    for (const auto& c : cases) EXPECT_EQ(WindowOwnerProcess(c.claims, "here"), c.owner) << c.what;
    // A machine whose own name is unknown cannot tell its windows from others'.
    EXPECT_EQ(WindowOwnerProcess({kServer, true, {kServer}, kServer, "here"}, ""), 0);
    EXPECT_EQ(WindowOwnerProcess({kServer, true, {kServer}, kServer, {}}, ""), kServer);
}

}  // namespace
}  // namespace tolvane
