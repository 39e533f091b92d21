// PluginSubscriptions: every event subscription the plug-ins made with SubscribeEvent (host
// function 300), in the order they were made. It only grows: entries are never removed, changed
// or moved, so a dispatcher may keep using an entry it reached while plug-ins subscribe further on
// other threads, and a walk that reads the count again at every step sees the subscriptions
// present when it reached them (also one added by a callback of the same walk).
//
// When the plug-ins are unloaded the list is closed: their callbacks must never be called again.
//
// Thread-safe: subscribing and reading may happen on any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/plugin_protocol.h"

namespace tolvane {

struct EventSubscription {
    int32_t enabled = 1;  // dispatchers skip an entry whose flag is 0; nothing clears it
    std::u16string mark;  // the subscriber's mark
    void* userData = nullptr;
    int32_t type = 0;  // a HostEventType (any number is accepted)
    HostEventCallback callback = nullptr;
};

extern "C" {
// Host function 300: 1 subscribed; 0 for a null mark or when this mark already subscribed this
// type. An empty mark is accepted; the type and the callback are not checked.
int32_t SubscribeEvent(const char16_t* mark, int32_t type, HostEventCallback callback,
                       void* userData);
}

// The number of subscriptions now.
size_t SubscriptionCount();

// The subscription at an index; null at or beyond the count. The entry stays valid and unchanged
// until the program ends (or ClearSubscriptions in a test).
const EventSubscription* SubscriptionAt(size_t index);

// Ends the dispatching for good, before the plug-ins' libraries are freed: from then on no
// subscription is reached (the count reads 0) and none is accepted.
void CloseSubscriptions();

// Forgets every subscription and opens the list again; only for tests, while no dispatch runs.
void ClearSubscriptions();

}  // namespace tolvane
