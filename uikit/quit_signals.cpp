#include "uikit/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>

namespace tolvane {
namespace {

// Read by the signal handler: a lock-free atomic is safe to use there.
std::atomic<int> signalPipeWrite{-1};
constexpr std::array<int, 3> kQuitSignals = {SIGTERM, SIGINT, SIGHUP};

void OnQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    const int fd = signalPipeWrite.load();
    if (fd >= 0) (void)!write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

struct QuitSignalWatch::Impl {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    std::array<struct sigaction, kQuitSignals.size()> previous{};
    bool installed = false;
};

QuitSignalWatch::QuitSignalWatch(std::function<void()> onQuit) : impl_(std::make_unique<Impl>()) {
    if (pipe2(impl_->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalPipeWrite = impl_->fds[1];
    impl_->notifier = std::make_unique<QSocketNotifier>(impl_->fds[0], QSocketNotifier::Read);
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, impl_->notifier.get(),
                     [fd = impl_->fds[0], onQuit] {
                         char bytes[16];
                         while (read(fd, bytes, sizeof bytes) > 0) {
                         }
                         if (onQuit) onQuit();
                     });
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kQuitSignals.size(); ++i)
        sigaction(kQuitSignals[i], &action, &impl_->previous[i]);
    impl_->installed = true;
}

QuitSignalWatch::~QuitSignalWatch() {
    if (impl_->installed) {
        for (size_t i = 0; i < kQuitSignals.size(); ++i)
            sigaction(kQuitSignals[i], &impl_->previous[i], nullptr);
    }
    signalPipeWrite = -1;
    impl_->notifier.reset();
    for (const int fd : impl_->fds) {
        if (fd >= 0) close(fd);
    }
}

}  // namespace tolvane
