#include "platform/fs_watch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>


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
    return PollUnlessStopped(&p, 1, timeoutMs);
}

int FsWatchBackend::PollUnlessStopped(pollfd* p, size_t count, int timeoutMs) {
    // The eventfd is never read: once the stop came, every later poll returns at once as well.
    std::vector<pollfd> fds(p, p + count);
    fds.push_back({wake_.fd(), POLLIN, 0});
    const int n = poll(fds.data(), wake_.fd() >= 0 ? count + 1 : count, timeoutMs);
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
        p[i].revents = fds[i].revents;
        any = any || p[i].revents != 0;
    }
    if (n > 0 && !any) return 0;
    return n;
}

}  // namespace tolvane
