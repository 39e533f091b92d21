// Looking up the clipboard's owner while another thread's connection meets X errors: neither
// loses the other's errors nor ends the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/x11/x11_connection.h"
#include "plugins/clipboard/x11_clip_source.h"

namespace tolvane::clipboard {
namespace {

TEST(ClipSourceX11, LookupsLeaveTheErrorsOfOtherConnectionsToThem) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    std::atomic<bool> done{false};
    std::thread lookups([&done] {
        X11ClipSourceLookup lookup;
        while (!done.load())
            lookup.SourceOf(0x1F000001);  // a window no client holds
    });
    int missed = 0;
    for (unsigned round = 0; round < 300; ++round) {
        // A new connection each time, as the desktop services open theirs.
        // (a fresh virtual display refuses one now and then when many come at once)
        std::unique_ptr<x11::X11Connection> x;
        for (int attempt = 0; attempt < 100 && x == nullptr; ++attempt)
            x = x11::X11Connection::Open();
        ASSERT_NE(x, nullptr);
        XMapWindow(x->display(), 0x1F000000u | round);  // a window no client holds
        if (x->TakeError() != BadWindow) ++missed;
    }
    done = true;
    lookups.join();
    EXPECT_EQ(missed, 0);
}

}  // namespace
}  // namespace tolvane::clipboard
