// The fake host as the web search's tests see it: every row call (from any thread) with null
// texts kept apart from empty ones and its icon named, row calls whose serial is not the current
// one refused, and the search and row-opened events raised through the subscriptions the
// plug-in made.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plugins/netquery/row_images.h"
#include "sdk/plugin_protocol.h"
#include "sdk/testing/fake_host.h"

namespace tolvane::netquery_test {

using Text = plugin_testing::HostText;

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

// The shared fake host, with its row records seen as RowCalls.
class FakeWebHost {
  public:
    FakeWebHost() { host_.currentSerial = 7; }
    FakeWebHost(const FakeWebHost&) = delete;
    FakeWebHost& operator=(const FakeWebHost&) = delete;

    static HostFunction Resolve(const char16_t* mark, int32_t id, ...) {
        return plugin_testing::FakeHost::Resolve(mark, id);
    }

    // The serial the host takes row calls for.
    void SetSerial(int32_t serial) {
        std::lock_guard<std::mutex> hold(host_.lock);
        host_.currentSerial = serial;
    }
    void SetQuery(std::u16string query) {
        std::lock_guard<std::mutex> hold(host_.lock);
        host_.query = std::move(query);
    }

    std::vector<RowCall> Calls() const {
        std::vector<RowCall> calls;
        for (const plugin_testing::ResultRowCall& row : host_.Rows())
            calls.push_back(Seen(row));
        return calls;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> hold(host_.lock);
        host_.rows.clear();
    }
    // Waits (30 s at most) until at least `count` row calls arrived.
    bool WaitForCalls(size_t count) {
        return host_.WaitUntil([&] { return host_.rows.size() >= count; });
    }
    // Waits (30 s at most) for a row call whose name is `name`.
    bool WaitForRowNamed(std::u16string_view name) {
        return host_.WaitUntil([&] {
            for (const plugin_testing::ResultRowCall& row : host_.rows) {
                if (row.name && *row.name == name) return true;
            }
            return false;
        });
    }

    // Raises the events the way the host does: through every subscription of the type.
    void RaiseSearch(int32_t serial, const std::u16string& query) {
        host_.RaiseSearch(serial, query);
    }
    void OpenRow(int32_t serial, const std::u16string& mark, const std::u16string& key,
                 const std::u16string& data, const std::u16string& rowInfo = u"{}") {
        host_.OpenRow(serial, -1, mark, key, data, rowInfo);
    }
    // Opens the row a call added or rewrote, with the data it carried.
    void OpenRow(const RowCall& call) {
        OpenRow(call.serial, call.mark, call.key, call.data.value_or(u""));
    }

    std::vector<int32_t> SubscribedTypes() const { return host_.SubscribedTypes(); }

  private:
    static RowCall Seen(const plugin_testing::ResultRowCall& row) {
        RowCall call;
        call.kind = row.kind == plugin_testing::ResultRowCall::Remove   ? RowCall::Remove
                    : row.kind == plugin_testing::ResultRowCall::Update ? RowCall::Update
                                                                        : RowCall::Add;
        call.serial = row.serial;
        call.mark = row.mark.value_or(u"<null>");
        call.key = row.key.value_or(u"<null>");
        if (row.kind != plugin_testing::ResultRowCall::Remove) {
            call.append = row.append;
            call.icon = IconName(row.iconNull ? nullptr : row.icon.data(), row.iconSize);
            call.highlight = row.parseHighlight;
            call.name = row.name;
            call.directory = row.directory;
            call.size = row.size;
            call.time = row.time;
            call.data = row.data;
            call.itemTemplate = row.itemTemplate;
        }
        call.accepted = row.accepted;
        return call;
    }

    plugin_testing::FakeHost host_;
};

}  // namespace tolvane::netquery_test
