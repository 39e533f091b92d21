#include "uikit/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane {
namespace {

// One queued call: the worker waits on `done` until the UI thread ran the work or the channel
// closed without running it.
struct PendingCall {
    std::function<void()> work;
    bool finished = false;
    bool ran = false;
};

struct ChannelState {
    std::mutex lock;
    std::condition_variable done;
    bool open = false;
    uint64_t generation = 0;  // grows at every close, so waiters of a closed channel never wait on
                              // a later one
    int waiting = 0;
    std::thread::id uiThread;
    QMetaObject::Connection quitConnection;
    QPointer<QObject> target;  // lives on the UI thread; queued calls are delivered to it
};

ChannelState& State() {
    static ChannelState state;
    return state;
}

void Finish(const std::shared_ptr<PendingCall>& call, bool ran) {
    ChannelState& s = State();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        call->finished = true;
        call->ran = ran;
    }
    s.done.notify_all();
}

}  // namespace

bool IsUiThread() {
    ChannelState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.open && s.uiThread == std::this_thread::get_id();
}

bool RunOnUiThread(const std::function<void()>& work) {
    if (!work) {
        return false;
    }
    ChannelState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.open || !s.target) {
        return false;
    }
    if (s.uiThread == std::this_thread::get_id()) {
        hold.unlock();
        work();
        return true;
    }
    const uint64_t generation = s.generation;
    auto call = std::make_shared<PendingCall>();
    call->work = work;
    // Queued to the UI thread's loop. When the channel closes first, the lambda sees the call
    // already finished (refused) and does nothing.
    QMetaObject::invokeMethod(
        s.target.data(),
        [call]() {
            {
                std::lock_guard<std::mutex> check(State().lock);
                if (call->finished) {
                    return;
                }
            }
            call->work();
            Finish(call, true);
        },
        Qt::QueuedConnection);
    ++s.waiting;
    s.done.wait(hold, [&] { return call->finished || s.generation != generation; });
    --s.waiting;
    if (!call->finished) {
        call->finished = true;  // refused: the loop will not run it any more
        call->ran = false;
    }
    return call->ran;
}

int WaitingUiThreadCallers() {
    ChannelState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.waiting;
}

intptr_t XC_CallUiThread(UiThreadFunction fn, intptr_t argument) {
    if (fn == nullptr) {
        return 0;
    }
    intptr_t result = 0;
    RunOnUiThread([&] { result = fn(argument); });
    return result;
}

UiThreadChannel::UiThreadChannel() {
    ChannelState& s = State();
    auto* target = new QObject();  // owned below; deleted in Close()
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.open = true;
        s.uiThread = std::this_thread::get_id();
        s.target = target;
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        auto connection =
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { Close(); });
        std::lock_guard<std::mutex> hold(s.lock);
        s.quitConnection = connection;
    }
}

UiThreadChannel::~UiThreadChannel() {
    Close();
}

void UiThreadChannel::Close() {
    ChannelState& s = State();
    QObject* target = nullptr;
    QMetaObject::Connection connection;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.open) {
            return;
        }
        s.open = false;
        ++s.generation;
        target = s.target.data();
        s.target = nullptr;
        connection = s.quitConnection;
        s.quitConnection = {};
    }
    QObject::disconnect(connection);
    s.done.notify_all();
    // Deleting the target drops the calls still queued to it. Closed from another thread (an end
    // that cannot wait for the loop), the loop deletes it if it ever runs again.
    if (target == nullptr) return;
    if (target->thread() == QThread::currentThread()) {
        delete target;
    } else {
        target->deleteLater();
    }
}

}  // namespace tolvane
