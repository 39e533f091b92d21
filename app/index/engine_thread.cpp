#include "app/index/engine_thread.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <vector>

namespace tolvane {
namespace {

// The parked threads. Never destroyed: threads park while the process ends. `changed` is told
// of every thread that parks and of every body that returns, for StopAndWait.
struct Parked {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread::id> threads;
};
Parked& ParkedThreads() {
    static Parked* parked = new Parked;
    return *parked;
}

bool IsParkedLocked(const Parked& p, std::thread::id thread) {
    return std::find(p.threads.begin(), p.threads.end(), thread) != p.threads.end();
}

bool IsParked(std::thread::id thread) {
    Parked& p = ParkedThreads();
    std::lock_guard hold(p.lock);
    return IsParkedLocked(p, thread);
}

void TellBodyReturned() {
    Parked& p = ParkedThreads();
    { std::lock_guard hold(p.lock); }
    p.changed.notify_all();
}

}  // namespace

void EngineThread::ParkForever() {
    {
        Parked& p = ParkedThreads();
        std::lock_guard hold(p.lock);
        p.threads.push_back(std::this_thread::get_id());
    }
    ParkedThreads().changed.notify_all();
    for (;;)
        pause();
}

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
            TellBodyReturned();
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
    StopAndWaitUnless({});
}

void EngineThread::StopAndWaitUnless(const std::function<bool()>& away) {
    std::lock_guard hold(lock_);
    if (!thread_.joinable()) return;
    // An end that runs on the worker itself (a handler it called ended the process) cannot wait
    // for it, nor for a worker parked until the process ends: the request is made.
    if (thread_.get_id() == std::this_thread::get_id() || IsParked(thread_.get_id())) {
        RequestStop();
        return;
    }
    RequestStop();
    // The worker may park while this waits (it met an end another thread carries out): then
    // it never returns, and the wait ends with the request made. So does a worker away.
    {
        Parked& p = ParkedThreads();
        std::unique_lock hold(p.lock);
        const std::thread::id worker = thread_.get_id();
        const auto done = [&] { return !running_.load() || IsParkedLocked(p, worker); };
        if (!away) {
            p.changed.wait(hold, done);
        } else {
            // Nothing tells of a worker going away: it is looked at every few milliseconds.
            while (!p.changed.wait_for(hold, std::chrono::milliseconds(5), done)) {
                if (away()) return;
            }
        }
        if (running_.load()) return;
    }
    thread_.join();
    stop_.store(false);
}

void EngineThread::Join() {
    std::lock_guard hold(lock_);
    if (thread_.joinable()) thread_.join();
}

}  // namespace tolvane
