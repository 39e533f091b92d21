// GoogleTest comes before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_errors.h"

#include <X11/Xproto.h>  // request codes

namespace tolvane::x11 {
namespace {

// A fresh virtual display refuses a connection now and then when many come at once; such a
// refusal is tried again.
Display* OpenDisplay() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) return display;
    }
    return nullptr;
}

// Needs the X display that the test run starts; skipped without one.
class XErrorTrapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Display* probe = OpenDisplay();
        if (probe == nullptr) GTEST_SKIP() << "no X display";
        XCloseDisplay(probe);
    }
};

// A window id that no client holds (the server gives ids far below it), so that mapping it
// fails with BadWindow naming exactly that id.
::Window MissingWindow(unsigned worker, unsigned round) {
    return 0x1F000000u | (worker << 12) | round;
}

void FailMapping(Display* display, ::Window window) {
    XMapWindow(display, window);
}

void FailReading(Display* display, ::Window window) {
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XA_WM_NAME, 0, 1, False, AnyPropertyType, &type, &format,
                       &count, &after, &data);
    if (data != nullptr) XFree(data);
}

TEST_F(XErrorTrapTest, ErrorsGoToTheInnermostTrapThatWasOpenWhenTheRequestWasSent) {
    Display* display = OpenDisplay();
    ASSERT_NE(display, nullptr);
    {
        XErrorTrap outer(display);
        FailMapping(display, MissingWindow(0, 1));
        {
            XErrorTrap inner(display);  // opened before the first error came back
            FailReading(display, MissingWindow(0, 2));
            const XErrorRecord caught = inner.Take();
            EXPECT_EQ(caught.code, BadWindow);
            EXPECT_EQ(caught.resource, MissingWindow(0, 2));
            EXPECT_EQ(caught.request, X_GetProperty);
            EXPECT_EQ(inner.Take().code, 0);  // taken once
        }
        const XErrorRecord caught = outer.Take();
        EXPECT_EQ(caught.code, BadWindow);
        EXPECT_EQ(caught.resource, MissingWindow(0, 1));
        EXPECT_EQ(caught.request, X_MapWindow);

        // Only the first error is kept until it is taken.
        FailMapping(display, MissingWindow(0, 3));
        FailMapping(display, MissingWindow(0, 4));
        EXPECT_EQ(outer.Take().resource, MissingWindow(0, 3));
    }
    // With no trap open, an error on a display of ours is dropped: the process goes on.
    FailMapping(display, MissingWindow(0, 5));
    XSync(display, False);
    XCloseDisplay(display);
}

TEST_F(XErrorTrapTest, ThreadsOnTheirOwnDisplaysEachSeeOnlyTheirOwnErrors) {
    constexpr unsigned kWorkers = 6;
    constexpr unsigned kRounds = 150;
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (unsigned worker = 1; worker <= kWorkers; ++worker) {
        workers.emplace_back([worker, &wrong] {
            Display* display = OpenDisplay();
            if (display == nullptr) {
                ++wrong;
                return;
            }
            for (unsigned round = 0; round < kRounds; ++round) {
                const ::Window window = MissingWindow(worker, round);
                XErrorTrap trap(display);
                if (round % 2 == 0) {
                    FailMapping(display, window);
                } else {
                    FailReading(display, window);
                }
                const XErrorRecord caught = trap.Take();
                if (caught.code != BadWindow || caught.resource != window) ++wrong;
            }
            XCloseDisplay(display);
        });
    }
    // Meanwhile connections are opened and closed again and again (a closed display's address
    // may come back for the next one), each catching its own errors.
    workers.emplace_back([&wrong] {
        for (unsigned round = 0; round < kRounds / 3; ++round) {
            std::unique_ptr<X11Connection> x;
            for (int attempt = 0; attempt < 100 && x == nullptr; ++attempt)
                x = X11Connection::Open();
            if (x == nullptr) {
                ++wrong;
                return;
            }
            FailMapping(x->display(), MissingWindow(kWorkers + 1, round));
            if (x->TakeError() != BadWindow) ++wrong;
            if (x->TakeError() != 0) ++wrong;
        }
    });
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tolvane::x11
