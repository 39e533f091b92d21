#include "uikit/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/forked_child.h"

namespace tolvane {
namespace {

// Read by the signal handler: lock-free atomics are safe to use there. A pipe is read by the UI
// loop, an event counter (one descriptor: the program may run with very few) by the watch's
// thread.
std::atomic<int> loopPipeWrite{-1};
std::atomic<int> threadEvent{-1};
constexpr std::array<int, 3> kQuitSignals = {SIGTERM, SIGINT, SIGHUP};

void OnQuitSignal(int) {
    const int saved = errno;
    if (const int fd = threadEvent.load(); fd >= 0) {
        const uint64_t one = 1;
        (void)!write(fd, &one, sizeof one);
    }
    if (const int fd = loopPipeWrite.load(); fd >= 0) {
        const char byte = 1;
        (void)!write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

struct QuitSignalWatch::Impl {
    int loop[2] = {-1, -1};
    int event = -1;  // counts signals for the thread
    std::atomic<bool> stopping{false};
    std::unique_ptr<QSocketNotifier> notifier;
    std::thread reader;
    std::array<struct sigaction, kQuitSignals.size()> previous{};
    bool installed = false;
};

QuitSignalWatch::QuitSignalWatch(std::function<void()> onQuit, std::function<void()> onSignal)
    : impl_(std::make_unique<Impl>()) {
    // Neither end blocks: a handler must not wait on a full pipe (bytes beyond the first few
    // carry nothing new), and the loop reads what is there.
    if (pipe2(impl_->loop, O_CLOEXEC | O_NONBLOCK) != 0) return;
    impl_->notifier = std::make_unique<QSocketNotifier>(impl_->loop[0], QSocketNotifier::Read);
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, impl_->notifier.get(),
                     [fd = impl_->loop[0], onQuit = std::move(onQuit)] {
                         char bytes[16];
                         while (read(fd, bytes, sizeof bytes) > 0) {
                         }
                         if (onQuit) onQuit();
                     });
    loopPipeWrite = impl_->loop[1];
    if (onSignal) impl_->event = eventfd(0, EFD_CLOEXEC);
    if (impl_->event >= 0) {
        impl_->reader = std::thread([impl = impl_.get(), onSignal = std::move(onSignal)] {
            for (;;) {
                uint64_t count = 0;
                const ssize_t n = read(impl->event, &count, sizeof count);
                if (n < 0 && errno == EINTR) continue;
                if (n != sizeof count || impl->stopping.load()) return;
                onSignal();
            }
        });
        threadEvent = impl_->event;
    }
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kQuitSignals.size(); ++i) {
        sigaction(kQuitSignals[i], &action, &impl_->previous[i]);
        // A forked child is ended by these as any program is: the handler would tell this one.
        RestoreSignalInForkedChild(kQuitSignals[i], impl_->previous[i]);
    }
    impl_->installed = true;
}

QuitSignalWatch::~QuitSignalWatch() {
    if (impl_->installed) {
        for (size_t i = 0; i < kQuitSignals.size(); ++i) {
            sigaction(kQuitSignals[i], &impl_->previous[i], nullptr);
            ForgetSignalInForkedChild(kQuitSignals[i]);
        }
    }
    loopPipeWrite = -1;
    threadEvent = -1;
    if (impl_->reader.joinable()) {
        impl_->stopping = true;
        const uint64_t one = 1;
        (void)!write(impl_->event, &one, sizeof one);
        impl_->reader.join();
    }
    impl_->notifier.reset();
    for (const int fd : {impl_->loop[0], impl_->loop[1], impl_->event}) {
        if (fd >= 0) close(fd);
    }
}

}  // namespace tolvane
