/*
 * Defines the library's PluginEvents table, the receiver's call counting and the C-linkage
 * forwarders the host calls. Each forwarder casts its user data back to the table, copies the
 * host's texts into std::u16string and fires one entry. Invoke raises calls_ before a handler runs
 * and CallEnded lowers it afterwards, and TearDown waits on that count.
 */
#include "sdk/plugin_events.h"

namespace tolvane {

PluginEventTable PluginEvents;

void EventReceiver::TearDown() {
    std::unique_lock<std::mutex> hold(lock_);
    // The flag is set before waiting, so Invoke refuses new calls while running ones drain;
    // object_ is cleared only after calls_ reaches 0.
    tearingDown_ = true;
    idle_.wait(hold, [this] { return calls_ == 0; });
    object_ = nullptr;
}

void EventReceiver::CallEnded() {
    std::lock_guard<std::mutex> hold(lock_);
    // Only the last ending call wakes TearDown, whose wait re-checks calls_ under the same lock.
    if (--calls_ == 0) idle_.notify_all();
}

namespace {

std::u16string Own(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// The user data must be the PluginEventTable the subscription was made with.
PluginEventTable& Table(void* userData) {
    return *static_cast<PluginEventTable*>(userData);
}

}  // namespace

extern "C" {

int32_t ForwardRowDeleted(void* table, int32_t serial, int32_t id, const char16_t* mark,
                          const char16_t* key, const char16_t* data, const char16_t* rowInfo,
                          void* itemTemplate) {
    return Table(table).rowDeleted.Fire(serial, id, Own(mark), Own(key), Own(data), Own(rowInfo),
                                        itemTemplate);
}

int32_t ForwardItemCreated(void* table, int32_t serial, int32_t id, void* itemTemplate,
                           const char16_t* key, const char16_t* data, const char16_t* rowInfo) {
    return Table(table).itemCreated.Fire(serial, id, Own(key), itemTemplate, Own(data),
                                         Own(rowInfo));
}

int32_t ForwardContextMenu(void* table, int32_t serial, void* menu) {
    return Table(table).contextMenu.Fire(serial, menu);
}

int32_t ForwardRowSelected(void* table, int32_t serial, int32_t id, const char16_t* mark,
                           const char16_t* key, const char16_t* data, const char16_t* rowInfo) {
    // The selection forwarder receives no template, so null fills that slot of the shared
    // row-event shape.
    return Table(table).rowSelected.Fire(serial, id, Own(mark), Own(key), Own(data), Own(rowInfo),
                                         nullptr);
}

int32_t ForwardSearch(void* table, int32_t serial, const char16_t* query) {
    return Table(table).search.Fire(serial, Own(query));
}

int32_t ForwardSettings(void* table) {
    return Table(table).settings.Fire();
}

int32_t ForwardRowOpened(void* table, int32_t serial, int32_t id, const char16_t* mark,
                         const char16_t* key, const char16_t* data, const char16_t* rowInfo,
                         void* itemTemplate) {
    return Table(table).rowOpened.Fire(serial, id, Own(mark), Own(key), Own(data), Own(rowInfo),
                                       itemTemplate);
}

}  // extern "C"

}  // namespace tolvane
