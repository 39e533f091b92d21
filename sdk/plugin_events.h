// How a plug-in receives events: a PluginEventEntry holds one handler and the receiver it is
// called on; PluginEvents holds the seven entries of the host's events, and the seven forwarders
// (ForwardSearch, ...) that RegisterSdkEvent subscribes turn each host event into a fire of its
// entry. A plug-in's own events (a task's progress, ...) may be entries of the same kind.
//
// A receiver (EventReceiver) stands for the object handlers are called on. Tearing it down waits
// for the calls through it that are running and makes every later fire return 0, so a plug-in
// tears its receivers down (and joins its threads) before its library is unloaded.
//
// Thread-safe: fires may run on several threads at once, also while the entry is bound again or
// its receiver torn down on another thread. A handler must not tear down its own receiver.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/plugin_protocol.h"

namespace tolvane {

// The object handlers are called on, shared by every entry bound to it. Not copyable.
class EventReceiver {
  public:
    explicit EventReceiver(void* object) : object_(object) {}
    EventReceiver(const EventReceiver&) = delete;
    EventReceiver& operator=(const EventReceiver&) = delete;

    static std::shared_ptr<EventReceiver> Create(void* object) {
        return std::make_shared<EventReceiver>(object);
    }

    // Waits until no call through the receiver runs, then forgets the object: later fires return
    // 0 without calling. Safe to call more than once.
    void TearDown();

    // Runs call(object) unless the receiver is torn down (or being torn down) or holds no object;
    // its result, else 0.
    template <class Call>
    int32_t Invoke(Call&& call) {
        void* object = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (tearingDown_ || object_ == nullptr) return 0;
            object = object_;
            ++calls_;
        }
        struct Leave {
            EventReceiver* self;
            ~Leave() { self->CallEnded(); }
        } leave{this};
        return call(object);
    }

  private:
    void CallEnded();

    std::mutex lock_;
    std::condition_variable idle_;
    void* object_;
    int calls_ = 0;
    bool tearingDown_ = false;
};

// One event: a handler called as handler(object, source, tag, values...) on the firing thread.
// `source` is what the entry was made with (PluginEvents for the host's events); the tag is 0
// after every bind. Not copyable.
template <class... Args>
class PluginEventEntry {
  public:
    using Handler = std::function<int32_t(void* object, void* source, int32_t tag, Args...)>;

    explicit PluginEventEntry(void* source = nullptr) : source_(source ? source : this) {}
    PluginEventEntry(const PluginEventEntry&) = delete;
    PluginEventEntry& operator=(const PluginEventEntry&) = delete;

    // Binds a handler and its receiver; a null receiver unbinds. Binding the receiver already
    // bound only replaces the handler.
    void Bind(std::shared_ptr<EventReceiver> receiver, Handler handler) {
        std::shared_ptr<EventReceiver> old;
        {
            std::lock_guard<std::mutex> hold(lock_);
            tag_ = 0;
            if (!receiver) {
                handler_ = nullptr;
                old = std::move(receiver_);
            } else {
                handler_ = std::make_shared<const Handler>(std::move(handler));
                if (receiver != receiver_) {
                    old = std::move(receiver_);
                    receiver_ = std::move(receiver);
                }
            }
        }
        // The old receiver is released outside the entry's lock.
    }

    // Calls the bound handler with the values and returns its result; 0 when nothing is bound,
    // the handler is empty, or the receiver is torn down.
    int32_t Fire(Args... args) {
        std::shared_ptr<EventReceiver> receiver;
        std::shared_ptr<const Handler> handler;
        int32_t tag = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            receiver = receiver_;
            handler = handler_;
            tag = tag_;
        }
        if (!receiver || !handler || !*handler) return 0;
        return receiver->Invoke([&](void* object) { return (*handler)(object, source_, tag, args...); });
    }

    bool IsBound() const {
        std::lock_guard<std::mutex> hold(lock_);
        return receiver_ != nullptr && handler_ != nullptr;
    }

  private:
    mutable std::mutex lock_;
    std::shared_ptr<const Handler> handler_;
    std::shared_ptr<EventReceiver> receiver_;
    int32_t tag_ = 0;
    void* const source_;
};

// The handler shapes of the host's events; texts are the plug-in's own copies.
using RowEventEntry = PluginEventEntry<int32_t /*serial*/, int32_t /*id*/,
                                       const std::u16string& /*mark*/,
                                       const std::u16string& /*key*/,
                                       const std::u16string& /*data*/,
                                       const std::u16string& /*rowInfo*/, void* /*itemTemplate*/>;
using ItemCreatedEntry =
    PluginEventEntry<int32_t /*serial*/, int32_t /*id*/, const std::u16string& /*key*/,
                     void* /*itemTemplate*/, const std::u16string& /*data*/,
                     const std::u16string& /*rowInfo*/>;
using ContextMenuEntry = PluginEventEntry<int32_t /*serial*/, void* /*menu*/>;
using SearchEntry = PluginEventEntry<int32_t /*serial*/, const std::u16string& /*query*/>;
using SettingsEntry = PluginEventEntry<>;

// The seven entries of the host's events, one process-wide instance per library (PluginEvents),
// given to the host as the user data of every subscription. Entry indexes, in member order:
// 0 row deleted, 1 item created, 2 context menu, 3 row selected, 4 search, 5 settings,
// 6 row opened.
struct PluginEventTable {
    PluginEventTable()
        : rowDeleted(this),
          itemCreated(this),
          contextMenu(this),
          rowSelected(this),
          search(this),
          settings(this),
          rowOpened(this) {}
    PluginEventTable(const PluginEventTable&) = delete;
    PluginEventTable& operator=(const PluginEventTable&) = delete;

    RowEventEntry rowDeleted;     // HostEventRowDeleted
    ItemCreatedEntry itemCreated;  // HostEventItemCreated
    ContextMenuEntry contextMenu;  // HostEventContextMenu
    RowEventEntry rowSelected;    // HostEventRowSelected (its template is always null)
    SearchEntry search;           // HostEventSearch
    SettingsEntry settings;       // HostEventSettings
    RowEventEntry rowOpened;      // HostEventRowOpened
};
extern PluginEventTable PluginEvents;

// The forwarders: each copies the host's texts (null gives the empty text), fires its entry of
// the table given as user data and returns the handler's result.
extern "C" {
int32_t ForwardRowDeleted(void* table, int32_t serial, int32_t id, const char16_t* mark,
                          const char16_t* key, const char16_t* data, const char16_t* rowInfo,
                          void* itemTemplate);
int32_t ForwardItemCreated(void* table, int32_t serial, int32_t id, void* itemTemplate,
                           const char16_t* key, const char16_t* data, const char16_t* rowInfo);
int32_t ForwardContextMenu(void* table, int32_t serial, void* menu);
int32_t ForwardRowSelected(void* table, int32_t serial, int32_t id, const char16_t* mark,
                           const char16_t* key, const char16_t* data, const char16_t* rowInfo);
int32_t ForwardSearch(void* table, int32_t serial, const char16_t* query);
int32_t ForwardSettings(void* table);
int32_t ForwardRowOpened(void* table, int32_t serial, int32_t id, const char16_t* mark,
                         const char16_t* key, const char16_t* data, const char16_t* rowInfo,
                         void* itemTemplate);
}

}  // namespace tolvane
