/*
 * Keeps the plug-in result rows in one mutex-guarded vector, where a row's position is also its
 * list id (~index), and writes their ids into the head of the visible result list. Inserts keep a
 * mark's rows together. Replaces and removals match rows on mark hash, mark and key. The serial
 * variants test QuerySerial inside the same hold of the lock as the change. Removal only sets a
 * flag, so indexes stay put; inserts and the two clears shift the indexes, and so the ids, of
 * later rows.
 */
#include "app/results/extra_rows.h"

#include <algorithm>

#include "app/core/query_globals.h"
#include "app/results/result_list.h"
#include "util/array_sorter.h"
#include "util/text_helpers.h"

namespace tolvane {

ExtraRowStoreData ExtraRowStore;

int32_t MarkHash(std::u16string_view mark) {
    return static_cast<int32_t>(TextCrc32(mark));
}

void ClearExtraRows() {
    // The rows are swapped out under the lock and freed when `old` goes out of scope after the
    // lock is released, so freeing their strings and icons never holds the store's lock.
    std::vector<ExtraRow> old;
    {
        std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
        old.swap(ExtraRowStore.rows);
    }
}

void ClearExtraRowsBefore(int32_t serial) {
    // Serials grow by one and may wrap: a row is older when its distance to `serial`, taken
    // modulo 2^32, is negative.
    const auto older = [serial](const ExtraRow& row) {
        // A row without a serial always counts as older. Example: serial INT32_MIN and a row for
        // INT32_MAX: 0x7FFFFFFF minus 0x80000000 wraps to 0xFFFFFFFF, -1 as int32, so the row
        // goes; a row for INT32_MIN + 1 gives +1 and stays.
        return !row.serial.has_value() ||
               static_cast<int32_t>(static_cast<uint32_t>(*row.serial) -
                                    static_cast<uint32_t>(serial)) < 0;
    };
    std::vector<ExtraRow> old;
    {
        std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
        auto& rows = ExtraRowStore.rows;
        // stable_partition moves the rows to keep to the front in their old relative order, so
        // each mark's group stays together, though their store indexes, and so their ids, may
        // drop.
        const auto kept = std::stable_partition(rows.begin(), rows.end(),
                                                [&](const ExtraRow& row) { return !older(row); });
        // The dropped rows are moved into `old` and erased here, and are freed only after the lock
        // is released.
        old.assign(std::make_move_iterator(kept), std::make_move_iterator(rows.end()));
        rows.erase(kept, rows.end());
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
            // Removed rows are skipped but still advance i, so each id is the row's real store
            // index.
            const int32_t id = ExtraRowId(static_cast<int32_t>(i));
            // Any non-zero order, negative ones included, puts the row among the ordered ones;
            // orders and ids grow together as parallel arrays.
            if (rows[i].order != 0) {
                orders.push_back(rows[i].order);
                ids.push_back(id);
            } else {
                plain.push_back(id);
            }
        }
    }
    // The sort runs outside the lock, on the copies, and only with two or more ordered rows.
    // Example: orders {100, 2, -1} for ids {~0, ~1, ~3} come out in that order, and the plain ids
    // ~2 and ~4 follow in store order.
    if (ids.size() > 1) {
        ArraySorter sorter;
        sorter.SortDescending(0, static_cast<int32_t>(orders.size()) - 1, orders, ids.data(),
                              kCompanionInt32);
    }
    ids.insert(ids.end(), plain.begin(), plain.end());
}

namespace {

// The hash is compared first, so most rows of other marks are rejected without comparing text.
bool IsRowOf(const ExtraRow& row, int32_t hash, std::u16string_view mark) {
    return row.markHash == hash && row.mark == mark;
}

bool IsLiveRowOf(const ExtraRow& row, int32_t hash, std::u16string_view mark,
                 std::u16string_view key) {
    return row.removed == 0 && IsRowOf(row, hash, mark) && row.key == key;
}

// The insertion of InsertExtraRow; the caller holds the store's lock.
void InsertLocked(std::vector<ExtraRow>& rows, int32_t append, ExtraRow copy) {
    // `mark` views copy's own text, so it is only used while scanning, before copy is moved into
    // the store at the end.
    const int32_t hash = copy.markHash;
    const std::u16string_view mark = copy.mark;
    const auto ownRow = [&](const ExtraRow& r) { return r.removed == 0 && IsRowOf(r, hash, mark); };
    // Without a matching row a prepend goes to the head (0) and an append to the end.
    size_t at = append == 0 ? 0 : rows.size();
    if (append == 0) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (ownRow(rows[i])) {
                at = i;
                break;
            }
        }
    } else {
        // Removed rows are skipped, so they neither anchor nor end a group. The first live row of
        // another mark after own rows ends the first group, and own rows further on are never
        // reached. Example: a1 a2 b1 plus an append of a3: b1 ends the group with last = 1, so a3
        // goes to index 2.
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
    // Inserting shifts the store index, and so the id, of every row at or after `at`.
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
}

// The mark and its hash always come from `mark`, replacing whatever the passed row carried.
ExtraRow WithMark(std::u16string_view mark, const ExtraRow& row) {
    ExtraRow copy = row;
    copy.mark.assign(mark);
    copy.markHash = MarkHash(mark);
    return copy;
}

void ReplaceLocked(std::vector<ExtraRow>& rows, std::u16string_view key, const ExtraRow& copy) {
    for (ExtraRow& r : rows) {
        if (!IsLiveRowOf(r, copy.markHash, copy.mark, key)) continue;
        // A copy without a serial keeps the row's own serial, so a plain replace leaves the row
        // with its search. Every other field, removed and order included, comes from the copy.
        const std::optional<int32_t> serial = copy.serial ? copy.serial : r.serial;
        r = copy;
        r.serial = serial;
    }
}

int32_t MarkRemovedLocked(std::vector<ExtraRow>& rows, std::u16string_view mark,
                          std::u16string_view key) {
    // Rows already removed match too, so they are counted again; an unknown mark or key gives 0.
    const int32_t hash = MarkHash(mark);
    int32_t count = 0;
    for (size_t i = rows.size(); i-- > 0;) {
        ExtraRow& r = rows[i];
        if (IsRowOf(r, hash, mark) && r.key == key) {
            r.removed = 1;
            ++count;
        }
    }
    return count;
}

}  // namespace

void InsertExtraRow(std::u16string_view mark, int32_t append, const ExtraRow& row) {
    // The copy is built before the lock is taken, so copying the row's strings and icon does not
    // hold it.
    ExtraRow copy = WithMark(mark, row);
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    InsertLocked(ExtraRowStore.rows, append, std::move(copy));
}

int32_t InsertExtraRowForSerial(int32_t serial, std::u16string_view mark, int32_t append,
                                const ExtraRow& row) {
    ExtraRow copy = WithMark(mark, row);
    copy.serial = serial;
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    if (serial != QuerySerial.load()) return 0;
    InsertLocked(ExtraRowStore.rows, append, std::move(copy));
    return 1;
}

void ReplaceExtraRow(std::u16string_view mark, std::u16string_view key, const ExtraRow& row) {
    const ExtraRow copy = WithMark(mark, row);
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    ReplaceLocked(ExtraRowStore.rows, key, copy);
}

int32_t ReplaceExtraRowForSerial(int32_t serial, std::u16string_view mark,
                                 std::u16string_view key, const ExtraRow& row) {
    ExtraRow copy = WithMark(mark, row);
    copy.serial = serial;
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    if (serial != QuerySerial.load()) return 0;
    ReplaceLocked(ExtraRowStore.rows, key, copy);
    return 1;
}

int32_t MarkExtraRowsRemoved(std::u16string_view mark, std::u16string_view key) {
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    return MarkRemovedLocked(ExtraRowStore.rows, mark, key);
}

int32_t MarkExtraRowsRemovedForSerial(int32_t serial, std::u16string_view mark,
                                      std::u16string_view key) {
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    // -1 rather than 0, because 0 is a valid count (no matching row).
    if (serial != QuerySerial.load()) return -1;
    return MarkRemovedLocked(ExtraRowStore.rows, mark, key);
}

int32_t FindExtraRow(std::u16string_view mark, std::u16string_view key) {
    // The hash is computed before the lock; the first live match in store order wins, so with
    // duplicates the lowest index is returned.
    const int32_t hash = MarkHash(mark);
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    const auto& rows = ExtraRowStore.rows;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (IsLiveRowOf(rows[i], hash, mark, key)) return static_cast<int32_t>(i);
    }
    return -1;
}

void MergeExtraRowsIntoResults() {
    std::vector<int32_t> ids;
    // The ids are collected under the store's lock, which is released before the list's lock is
    // taken here.
    CollectExtraRowIds(ids);
    std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
    const IdList& shown = VisibleResultIds;
    // `before` counts the leading negative ids, the plug-in rows shown now. It is kept as an
    // index, not an iterator, because Edit may give a borrowing list its own copy.
    const auto before = static_cast<size_t>(
        std::find_if(shown.begin(), shown.end(), [](int32_t id) { return id >= 0; }) -
        shown.begin());
    // A list with the same plug-in rows stays as it is (one that borrows the column order's ids
    // keeps borrowing them).
    if (before == ids.size() && std::equal(ids.begin(), ids.end(), shown.begin())) return;
    // The records (millions, for a short text) move at most once: not at all when the plug-in
    // rows are as many as before.
    auto& list = VisibleResultIds.Edit();
    // Only the leading run is resized; the records after it are not touched. Example: shown {~0,
    // ~1, 5, 9} and ids {~2}: before = 2 > 1, so the id at index 1 is erased, giving {~0, 5, 9},
    // and the copy writes ~2 over index 0: {~2, 5, 9}.
    const auto firstRecord = list.begin() + static_cast<std::ptrdiff_t>(before);
    if (before < ids.size()) {
        // The zeros are placeholders that the copy below overwrites.
        list.insert(firstRecord, ids.size() - before, 0);
    } else if (before > ids.size()) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(ids.size()), firstRecord);
    }
    std::copy(ids.begin(), ids.end(), list.begin());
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
    // The row stays in the store, so no other row's index or id moves; only the clears take rows
    // out.
    ExtraRowStore.rows[static_cast<size_t>(index)].removed = 1;
    return 1;
}

}  // namespace tolvane
