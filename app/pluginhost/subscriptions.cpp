#include "app/pluginhost/subscriptions.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {
namespace {

// The entries are owned through pointers, so growing the list never moves one.
struct SubscriptionList {
    std::mutex lock;
    std::vector<std::unique_ptr<const EventSubscription>> entries;
    bool closed = false;
};

SubscriptionList& PluginSubscriptions() {
    static SubscriptionList list;
    return list;
}

}  // namespace

extern "C" int32_t SubscribeEvent(const char16_t* mark, int32_t type, HostEventCallback callback,
                                  void* userData) {
    if (mark == nullptr) return 0;
    auto entry = std::make_unique<EventSubscription>();
    entry->mark = mark;
    entry->userData = userData;
    entry->type = type;
    entry->callback = callback;

    SubscriptionList& list = PluginSubscriptions();
    std::lock_guard<std::mutex> hold(list.lock);
    if (list.closed) return 0;
    for (const auto& existing : list.entries) {
        if (existing->type == type && existing->mark == entry->mark) return 0;
    }
    list.entries.push_back(std::move(entry));
    return 1;
}

size_t SubscriptionCount() {
    SubscriptionList& list = PluginSubscriptions();
    std::lock_guard<std::mutex> hold(list.lock);
    return list.closed ? 0 : list.entries.size();
}

const EventSubscription* SubscriptionAt(size_t index) {
    SubscriptionList& list = PluginSubscriptions();
    std::lock_guard<std::mutex> hold(list.lock);
    if (list.closed || index >= list.entries.size()) return nullptr;
    return list.entries[index].get();
}

void CloseSubscriptions() {
    SubscriptionList& list = PluginSubscriptions();
    std::lock_guard<std::mutex> hold(list.lock);
    list.closed = true;
}

void ClearSubscriptions() {
    SubscriptionList& list = PluginSubscriptions();
    std::lock_guard<std::mutex> hold(list.lock);
    list.entries.clear();
    list.closed = false;
}

}  // namespace tolvane
