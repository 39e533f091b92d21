// Test support: a fixture base for tests against a real desktop. One private display with a
// window manager (X11TestSession), and the program's X11Desktop on it, serve every test of a
// suite; each test is skipped, with the reason, when no display could be started. A derived
// SetUp calls this one first and returns when IsSkipped().
//
// Not thread-safe: the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_test_session.h"

namespace tolvane::testing_util {

class X11DesktopSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        session_ = new X11TestSession();
        if (session_->Start(why_)) desktop_ = X11Desktop::Open().release();
    }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
        delete session_;
        session_ = nullptr;
    }
    void SetUp() override {
        if (desktop_ == nullptr) GTEST_SKIP() << "no private X display: " << why_;
    }

    // Asks for the window to be made active and waits until the window manager has put it in
    // front.
    static bool Activate(X11WindowId window) {
        desktop_->RequestActivation(window);
        return Eventually([&] { return desktop_->ActiveWindow() == window; });
    }

    inline static X11TestSession* session_ = nullptr;
    inline static X11Desktop* desktop_ = nullptr;
    inline static std::string why_;
};

}  // namespace tolvane::testing_util
