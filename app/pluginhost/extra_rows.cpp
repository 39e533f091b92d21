/*
 * Keeps extra rows in one global store guarded by its mutex. Rows are only marked removed, and
 * nothing is erased except by ClearExtraRows, so an index keeps naming the same row until the
 * store is cleared or a row is inserted before it. Rows of one mark are kept together and matched
 * by a CRC of the mark before its text is compared.
 */
#include "app/pluginhost/extra_rows.h"

#include <algorithm>

#include "util/array_sorter.h"
#include "util/text_helpers.h"

namespace tolvane {

ExtraRowStoreData ExtraRowStore;

int32_t MarkHash(std::u16string_view mark) {
    return static_cast<int32_t>(TextCrc32(mark));
}

void ClearExtraRows() {
    // The old rows are moved out under the lock and freed once the lock is released, at the end of
    // the block.
    std::vector<ExtraRow> old;
    {
        std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
        old.swap(ExtraRowStore.rows);
    }
}

void CollectExtraRowIds(std::vector<int32_t>& ids) {
    ids.clear();
    std::vector<int32_t> orders;
    std::vector<int32_t> plain;
    {
        std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
        const auto& rows = ExtraRowStore.rows;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].removed != 0) continue;
            const int32_t id = ExtraRowId(static_cast<int32_t>(i));
            if (rows[i].order != 0) {
                orders.push_back(rows[i].order);
                ids.push_back(id);
            } else {
                plain.push_back(id);
            }
        }
    }
    // ids holds only the ordered rows here, one per entry of orders. It is sorted by order,
    // descending, with ids moved as the companion array; plain rows then follow in store order.
    if (ids.size() > 1) {
        ArraySorter sorter;
        sorter.SortDescending(0, static_cast<int32_t>(orders.size()) - 1, orders, ids.data(),
                              kCompanionInt32);
    }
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
    // With append 0, a row goes before the first live row of its mark, or at the front when there
    // is none. Otherwise it goes after the last row of its mark's first run, or at the end.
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
                // Removed rows were skipped above, so they do not break a run. For marks A, A, B,
                // appending an A gives 2; when A's run reaches the last row, at stays rows.size().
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
