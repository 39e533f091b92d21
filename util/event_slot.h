// EventSlot: one event of an object, with at most one handler bound by the object's owner.
//
// Raising calls the handler synchronously on the raising thread and returns its int32 result;
// it returns 0 when nothing is bound or while the binding is being changed. Bind and Unbind
// wait until no delivery is in progress, so once Unbind returns the handler (and whatever it
// captured as its target) is no longer in use and can be destroyed.
// Thread-safe: Raise may run on any number of threads at once, also while another thread binds.
// A handler must not Bind or Unbind its own slot (that would wait for itself).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace tolvane {

template <typename... Args>
class EventSlot {
  public:
    // The handler; its target is whatever it captures.
    using Handler = std::function<int32_t(Args...)>;

    EventSlot() = default;
    ~EventSlot() { Unbind(); }
    EventSlot(const EventSlot&) = delete;
    EventSlot& operator=(const EventSlot&) = delete;

    // Replaces the handler (an empty one unbinds) once no delivery is in progress. Raises that
    // arrive meanwhile return 0.
    void Bind(Handler handler) {
        std::unique_lock lock(mutex_);
        changing_ = true;
        idle_.wait(lock, [this] { return active_ == 0; });
        handler_ = std::move(handler);
        changing_ = false;
    }

    // Removes the handler and waits until every delivery in progress has returned.
    void Unbind() { Bind(nullptr); }

    bool IsBound() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(handler_);
    }

    // Calls the handler; its result, or 0 when nothing is bound or the binding is changing.
    int32_t Raise(Args... args) {
        {
            std::lock_guard lock(mutex_);
            if (!handler_ || changing_) return 0;
            ++active_;
        }
        // The handler is not replaced while active_ is non-zero, so it runs without the lock.
        struct Leave {
            EventSlot* slot;
            ~Leave() {
                std::lock_guard lock(slot->mutex_);
                if (--slot->active_ == 0) slot->idle_.notify_all();
            }
        } leave{this};
        return handler_(std::forward<Args>(args)...);
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    Handler handler_;
    int active_ = 0;
    bool changing_ = false;
};

}  // namespace tolvane
