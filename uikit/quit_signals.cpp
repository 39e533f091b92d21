#include "uikit/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QObject>
#include <array>
#include <atomic>
#include <cerrno>
#include <thread>

namespace tolvane {
namespace {

// Read by the signal handler: a lock-free atomic is safe to use there.
std::atomic<int> signalPipeWrite{-1};
constexpr std::array<int, 3> kQuitSignals = {SIGTERM, SIGINT, SIGHUP};
constexpr char kSignalByte = 1;
constexpr char kStopByte = 0;  // written by the watch's end: its thread returns

void OnQuitSignal(int) {
    const int saved = errno;
    const int fd = signalPipeWrite.load();
    if (fd >= 0) (void)!write(fd, &kSignalByte, 1);
    errno = saved;
}

}  // namespace

struct QuitSignalWatch::Impl {
    int fds[2] = {-1, -1};
    std::unique_ptr<QObject> uiContext;  // lives on the UI thread: onQuit is queued to it
    std::thread reader;
    std::array<struct sigaction, kQuitSignals.size()> previous{};
    bool installed = false;

    void Read(const std::function<void()>& onQuit, const std::function<void()>& onSignal) {
        QObject* context = uiContext.get();  // outlives the thread
        for (;;) {
            char byte = kStopByte;
            const ssize_t n = read(fds[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || byte == kStopByte) return;
            if (onSignal) onSignal();
            if (onQuit) QMetaObject::invokeMethod(context, onQuit, Qt::QueuedConnection);
        }
    }
};

QuitSignalWatch::QuitSignalWatch(std::function<void()> onQuit, std::function<void()> onSignal)
    : impl_(std::make_unique<Impl>()) {
    // The read end blocks (the thread waits in read); the write end never does (a handler must
    // not wait on a full pipe: bytes beyond the first few carry nothing new).
    if (pipe2(impl_->fds, O_CLOEXEC) != 0) return;
    const int flags = fcntl(impl_->fds[1], F_GETFL);
    if (flags >= 0) fcntl(impl_->fds[1], F_SETFL, flags | O_NONBLOCK);
    impl_->uiContext = std::make_unique<QObject>();
    impl_->reader = std::thread([impl = impl_.get(), onQuit = std::move(onQuit),
                                 onSignal = std::move(onSignal)] { impl->Read(onQuit, onSignal); });
    signalPipeWrite = impl_->fds[1];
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
    if (impl_->reader.joinable()) {
        // A full pipe holds only signal bytes the thread is about to read: the stop byte then
        // goes in once there is room.
        while (write(impl_->fds[1], &kStopByte, 1) != 1 && (errno == EINTR || errno == EAGAIN))
            std::this_thread::yield();
        impl_->reader.join();
    }
    impl_->uiContext.reset();
    for (const int fd : impl_->fds) {
        if (fd >= 0) close(fd);
    }
}

}  // namespace tolvane
