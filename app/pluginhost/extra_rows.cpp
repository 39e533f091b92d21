#include "app/pluginhost/extra_rows.h"

#include <zlib.h>

#include <algorithm>

namespace tolvane {

ExtraRowStoreData ExtraRowStore;

int32_t MarkHash(std::u16string_view mark) {
    if (mark.empty()) return 0;
    std::vector<uint8_t> bytes;
    bytes.reserve(mark.size() * 2);
    for (char16_t c : mark) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return static_cast<int32_t>(
        crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

void ClearExtraRows() {
    std::vector<ExtraRow> old;
    {
        std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
        old.swap(ExtraRowStore.rows);
    }
}

void CollectExtraRowIds(std::vector<int32_t>& ids) {
    ids.clear();
    std::vector<std::pair<int32_t, int32_t>> ordered;  // (order, id)
    std::vector<int32_t> plain;
    {
        std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
        const auto& rows = ExtraRowStore.rows;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].removed != 0) continue;
            const int32_t id = ExtraRowId(static_cast<int32_t>(i));
            if (rows[i].order != 0)
                ordered.emplace_back(rows[i].order, id);
            else
                plain.push_back(id);
        }
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    ids.reserve(ordered.size() + plain.size());
    for (const auto& entry : ordered)
        ids.push_back(entry.second);
    ids.insert(ids.end(), plain.begin(), plain.end());
}

void InsertExtraRow(std::u16string_view mark, int32_t append, const ExtraRow& row) {
    ExtraRow copy = row;
    copy.mark.assign(mark);
    copy.markHash = MarkHash(mark);
    const int32_t hash = copy.markHash;

    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    auto& rows = ExtraRowStore.rows;
    const auto ownRow = [&](const ExtraRow& r) {
        return r.removed == 0 && r.markHash == hash && r.mark == mark;
    };
    size_t at = append == 0 ? 0 : rows.size();
    if (append == 0) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (ownRow(rows[i])) {
                at = i;
                break;
            }
        }
    } else {
        bool seen = false;
        size_t last = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].removed != 0) continue;
            if (ownRow(rows[i])) {
                seen = true;
                last = i;
            } else if (seen) {
                at = last + 1;
                break;
            }
        }
    }
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
}

int32_t GetExtraRow(int32_t index, ExtraRow& out) {
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    if (index < 0 || static_cast<size_t>(index) >= ExtraRowStore.rows.size()) return 0;
    out = ExtraRowStore.rows[static_cast<size_t>(index)];
    return 1;
}

int32_t RemoveExtraRow(int32_t index) {
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    if (index < 0 || static_cast<size_t>(index) >= ExtraRowStore.rows.size()) return 0;
    ExtraRowStore.rows[static_cast<size_t>(index)].removed = 1;
    return 1;
}

}  // namespace tolvane
