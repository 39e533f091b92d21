/*
 * Keeps the process-wide list of plug-in event subscriptions and, for each mark, the library that
 * announced it. SubscribeEvent adds an entry, refusing duplicates and marks owned by another
 * library; AnnounceMark claims a mark and disables other libraries' entries already under it.
 * Readers walk the entries by index. CloseSubscriptions hides everything, and ClearSubscriptions
 * empties the list and opens it again.
 */
#include "app/pluginhost/subscriptions.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {
namespace {

// The entries are owned through pointers, so growing the list never moves one.
struct SubscriptionList {
    std::mutex lock;
    std::vector<std::unique_ptr<EventSubscription>> entries;
    std::map<std::u16string, const void*, std::less<>> owners;  // mark -> announcing library
    // While closed, the count is 0, SubscriptionAt gives null and SubscribeEvent refuses; the
    // entries are kept.
    bool closed = false;
};

SubscriptionList& PluginSubscriptions() {
    // Built on first use, so callers need no setup call.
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
    // The owning library is found before the lock is taken, so dladdr runs outside it.
    entry->library = LibraryHolding(reinterpret_cast<const void*>(callback));

    SubscriptionList& list = PluginSubscriptions();
    std::lock_guard<std::mutex> hold(list.lock);
    if (list.closed) return 0;
    // A mark without an owner is accepted; one owned by a different library is refused.
    if (const auto owner = list.owners.find(entry->mark);
        owner != list.owners.end() && owner->second != entry->library)
        return 0;
    for (const auto& existing : list.entries) {
        // A callback in no loaded object (null) counts as any library's.
        const bool sameLibrary = existing->library == entry->library ||
                                 existing->library == nullptr || entry->library == nullptr;
        // A null library matches every library, so such an entry blocks the same type and mark
        // from any library.
        if (existing->type == type && existing->mark == entry->mark && sameLibrary) return 0;
    }
    list.entries.push_back(std::move(entry));
    return 1;
}

const void* LibraryHolding(const void* address) {
    Dl_info info{};
    // dladdr returns 0 for an address in no loaded object; dli_fbase, the object's base,
    // identifies the library.
    if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

bool AnnounceMark(std::u16string_view mark, const void* library) {
    if (mark.empty()) return true;
    SubscriptionList& list = PluginSubscriptions();
    std::lock_guard<std::mutex> hold(list.lock);
    // The first announcer owns the mark; a later announcement succeeds only when it comes from the
    // same library.
    const auto [owner, added] = list.owners.emplace(std::u16string(mark), library);
    if (!added) return owner->second == library;
    for (const auto& entry : list.entries) {
        // Entries are disabled only on the first claim; later ones from other libraries are
        // refused at subscription by the owner check.
        if (entry->mark == mark && entry->library != library) entry->enabled.store(0);
    }
    return true;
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
    // The pointer outlives the lock; the entries are never moved, so it stays valid until
    // ClearSubscriptions.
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
    list.owners.clear();
    list.closed = false;
}

}  // namespace tolvane
