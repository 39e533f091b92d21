#include "platform/fs_watch.h"

#include <sys/eventfd.h>
#include <unistd.h>


namespace tolvane {

EventFd::EventFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EventFd::~EventFd() {
    if (fd_ >= 0) close(fd_);
}

void EventFd::Signal() const {
    const uint64_t one = 1;
    if (fd_ < 0) return;
    // Fails only when the counter is full, which leaves the descriptor readable as well.
    const ssize_t written = write(fd_, &one, sizeof one);
    (void)written;
}

void FsWatchBackend::SetStopToken(std::stop_token stop) {
    onStop_.reset();
    stop_ = std::move(stop);
    // Runs at once when the stop was already requested.
    onStop_ = std::make_unique<std::stop_callback<std::function<void()>>>(
        stop_, std::function<void()>([this] { wake_.Signal(); }));
}

int FsWatchBackend::PollUnlessStopped(pollfd& p, int timeoutMs) {
    // The eventfd is never read: once the stop came, every later poll returns at once as well.
    pollfd fds[2] = {p, {wake_.fd(), POLLIN, 0}};
    const int n = poll(fds, wake_.fd() >= 0 ? 2 : 1, timeoutMs);
    p.revents = fds[0].revents;
    if (n > 0 && p.revents == 0) return 0;
    return n;
}

}  // namespace tolvane
