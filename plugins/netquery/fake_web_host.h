// A fake host for the web search's tests: it resolves the host functions the plug-in calls,
// records every row call (from any thread) with null texts kept apart from empty ones, refuses
// row calls whose serial is not the current one, and raises the search and row-opened events
// through the subscriptions the plug-in made.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plugins/netquery/row_images.h"
#include "sdk/plugin_protocol.h"

namespace tolvane::netquery_test {

using Text = std::optional<std::u16string>;

struct RowCall {
    enum Kind { Add, Update, Remove } kind = Add;
    int32_t serial = 0;
    std::u16string mark;
    std::u16string key;
    int32_t append = 0;
    std::string icon;  // "loading", "failed", "result", "summary", "paging", "none" or "other"
    int32_t highlight = 0;
    Text name, directory, size, time, data, itemTemplate;
    bool accepted = false;
};

inline Text Copy(const char16_t* text) {
    return text ? Text(std::u16string(text)) : std::nullopt;
}

inline std::string IconName(const uint8_t* bytes, int32_t count) {
    if (bytes == nullptr) return count == 0 ? "none" : "other";
    const std::basic_string_view<uint8_t> icon(bytes, static_cast<size_t>(count));
    const std::pair<const char*, std::span<const uint8_t>> images[] = {
        {"loading", ImageLoading()}, {"failed", ImageFailed()}, {"result", ImageResult()},
        {"summary", ImageSummary()}, {"paging", ImagePaging()}};
    for (const auto& [name, image] : images) {
        if (icon == std::basic_string_view<uint8_t>(image.data(), image.size())) return name;
    }
    return "other";
}

class FakeWebHost {
  public:
    FakeWebHost() { current_ = this; }
    ~FakeWebHost() { current_ = nullptr; }
    FakeWebHost(const FakeWebHost&) = delete;
    FakeWebHost& operator=(const FakeWebHost&) = delete;

    static FakeWebHost& Current() { return *current_; }

    // The serial the host takes row calls for.
    void SetSerial(int32_t serial) {
        std::lock_guard<std::mutex> hold(lock_);
        serial_ = serial;
    }
    void SetQuery(std::u16string query) {
        std::lock_guard<std::mutex> hold(lock_);
        query_ = std::move(query);
    }

    std::vector<RowCall> Calls() const {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.clear();
    }
    // Waits (30 s at most) until at least `count` row calls arrived.
    bool WaitForCalls(size_t count) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(30),
                                 [&] { return calls_.size() >= count; });
    }
    // Waits (30 s at most) for a row call whose name is `name`.
    bool WaitForRowNamed(std::u16string_view name) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(30), [&] {
            for (const RowCall& call : calls_) {
                if (call.name && *call.name == name) return true;
            }
            return false;
        });
    }

    // Raises the events the way the host does: through every subscription of the type.
    void RaiseSearch(int32_t serial, const std::u16string& query) {
        for (const auto& [type, callback, userData] : Subscriptions()) {
            if (type == HostEventSearch)
                reinterpret_cast<HostEventSearchCallback>(callback)(userData, serial, query.c_str());
        }
    }
    void OpenRow(int32_t serial, const std::u16string& mark, const std::u16string& key,
                 const std::u16string& data, const std::u16string& rowInfo = u"{}") {
        for (const auto& [type, callback, userData] : Subscriptions()) {
            if (type != HostEventRowOpened) continue;
            reinterpret_cast<HostEventRowOpenedCallback>(callback)(
                userData, serial, -1, mark.c_str(), key.c_str(), data.c_str(), rowInfo.c_str(),
                nullptr);
        }
    }
    // Opens the row a call added or rewrote, with the data it carried.
    void OpenRow(const RowCall& call) {
        OpenRow(call.serial, call.mark, call.key, call.data.value_or(u""));
    }

    std::vector<int32_t> SubscribedTypes() const {
        std::vector<int32_t> types;
        for (const auto& subscription : Subscriptions()) types.push_back(std::get<0>(subscription));
        return types;
    }

    static HostFunction Resolve(const char16_t*, int32_t id, ...) {
        switch (static_cast<HostApiId>(id)) {
            case HostApiId::AddResultRow:
                return reinterpret_cast<HostFunction>(AddRow);
            case HostApiId::RemoveResultRows:
                return reinterpret_cast<HostFunction>(RemoveRows);
            case HostApiId::SubscribeEvent:
                return reinterpret_cast<HostFunction>(Subscribe);
            case HostApiId::GetCurrentQuery:
                return reinterpret_cast<HostFunction>(CurrentQuery);
            default:
                return nullptr;
        }
    }

  private:
    using Subscription = std::tuple<int32_t, HostEventCallback, void*>;

    std::vector<Subscription> Subscriptions() const {
        std::lock_guard<std::mutex> hold(lock_);
        return subscriptions_;
    }

    bool Record(RowCall call) {
        std::lock_guard<std::mutex> hold(lock_);
        call.accepted = call.serial == serial_;
        calls_.push_back(std::move(call));
        changed_.notify_all();
        return calls_.back().accepted;
    }

    static int32_t AddRow(int32_t serial, const char16_t* mark, const char16_t* key, int32_t append,
                          int32_t replace, const uint8_t* icon, int32_t iconSize,
                          int32_t highlight, const char16_t* name, const char16_t* directory,
                          const char16_t* size, const char16_t* time, const char16_t* data,
                          const char16_t* itemTemplate) {
        RowCall call;
        call.kind = replace != 0 ? RowCall::Update : RowCall::Add;
        call.serial = serial;
        call.mark = Copy(mark).value_or(u"<null>");
        call.key = Copy(key).value_or(u"<null>");
        call.append = append;
        call.icon = IconName(icon, iconSize);
        call.highlight = highlight;
        call.name = Copy(name);
        call.directory = Copy(directory);
        call.size = Copy(size);
        call.time = Copy(time);
        call.data = Copy(data);
        call.itemTemplate = Copy(itemTemplate);
        return current_->Record(std::move(call)) ? 1 : 0;
    }
    static int32_t RemoveRows(int32_t serial, const char16_t* mark, const char16_t* key) {
        RowCall call;
        call.kind = RowCall::Remove;
        call.serial = serial;
        call.mark = Copy(mark).value_or(u"<null>");
        call.key = Copy(key).value_or(u"<null>");
        return current_->Record(std::move(call)) ? 1 : 0;
    }
    static int32_t Subscribe(const char16_t*, int32_t type, HostEventCallback callback,
                             void* userData) {
        std::lock_guard<std::mutex> hold(current_->lock_);
        current_->subscriptions_.emplace_back(type, callback, userData);
        return 1;
    }
    static int32_t CurrentQuery(char16_t* buffer, int32_t length) {
        std::lock_guard<std::mutex> hold(current_->lock_);
        const std::u16string& text = current_->query_;
        const auto n = static_cast<int32_t>(text.size());
        if (length == 0) return n;
        if (length != n) return -1;
        text.copy(buffer, text.size());
        buffer[n] = u'\0';
        return n;
    }

    static inline FakeWebHost* current_ = nullptr;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int32_t serial_ = 7;
    std::u16string query_;
    std::vector<RowCall> calls_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tolvane::netquery_test
