// Test support for window code: the one QApplication of a test binary (offscreen platform in
// the tests' environment), a wait that keeps the UI loop turning until a condition holds, and
// the captions of a menu.
// Tests only.
#pragma once

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace tolvane {

// The application lives from the first test that asks for it to the end of the test run, and is
// destroyed inside main: torn down among the process's statics, Qt would crash.
class TestApplicationEnvironment final : public ::testing::Environment {
  public:
    QApplication& Get() {
        if (!app_) {
            static int argc = 1;
            static char name[] = "tolvane_test";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QApplication>(argc, argv);
            QApplication::setQuitOnLastWindowClosed(false);
        }
        return *app_;
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
};

inline QApplication& TestApplication() {
    static TestApplicationEnvironment* environment = static_cast<TestApplicationEnvironment*>(
        ::testing::AddGlobalTestEnvironment(new TestApplicationEnvironment()));
    return environment->Get();
}

// Processes events until `done` returns true; false when `timeoutMs` passed first.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Objects deleted later outside any loop (as a test body is) go now as well.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::yieldCurrentThread();
    }
    return true;
}

// The captions of the menu's entries in order, a separator as "-".
inline QStringList MenuCaptions(const QMenu* menu) {
    QStringList captions;
    for (const QAction* action : menu->actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}

}  // namespace tolvane
