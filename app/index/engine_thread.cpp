#include "app/index/engine_thread.h"

#include <system_error>

namespace tolvane {

EngineThread::~EngineThread() {
    StopAndWait();
}

void EngineThread::Bind(Body body, std::function<void()> wake) {
    std::lock_guard hold(lock_);
    body_ = std::move(body);
    wake_ = std::move(wake);
}

int32_t EngineThread::Start() {
    std::lock_guard hold(lock_);
    if (running_.load()) return 1;
    if (thread_.joinable()) thread_.join();  // a body that ended on its own
    stop_.store(false);
    stopSource_ = std::stop_source();
    running_.store(true);
    try {
        thread_ = std::thread([this] {
            if (body_) body_(*this);
            running_.store(false);
        });
    } catch (const std::system_error&) {
        running_.store(false);
        return 0;
    }
    return 1;
}

void EngineThread::RequestStop() {
    stop_.store(true);
    stopSource_.request_stop();
    if (wake_) wake_();
}

void EngineThread::StopAndWait() {
    std::lock_guard hold(lock_);
    if (!thread_.joinable()) return;
    // An end that runs on the worker itself (a handler it called ended the process) cannot wait
    // for it: the request is made, and the body stops once the end lets it go on.
    if (thread_.get_id() == std::this_thread::get_id()) {
        RequestStop();
        return;
    }
    RequestStop();
    thread_.join();
    stop_.store(false);
}

void EngineThread::Join() {
    std::lock_guard hold(lock_);
    if (thread_.joinable()) thread_.join();
}

}  // namespace tolvane
