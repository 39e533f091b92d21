// The store of extra result rows: rows that plug-ins add to the result list beside the records
// of the file index. Inside a list of result ids the row at store index i stands as ~i (always
// negative); ids of zero or more are file records.
//
// Every function takes the store's lock for its own access and may be called from any thread.
// The store's lock is never held together with the lock of the visible result ids.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct ExtraRow {
    int32_t kind = 0;      // 1 a process-association row, 0 a row a plug-in added
    int32_t removed = 0;   // 1 once removed: never listed, found or used as an anchor again
    int32_t order = 0;     // rows with a non-zero order lead, largest first
    std::u16string mark;   // the owning plug-in's mark
    int32_t markHash = 0;  // MarkHash(mark); 0 without a mark
    std::u16string key;    // the plug-in's key; mark and key identify a row
    std::vector<uint8_t> icon;
    int32_t parseHighlight = 0;
    std::u16string 名称;
    std::u16string 目录;
    std::u16string 文件大小;
    std::u16string 修改时间;
    std::u16string data;
    std::u16string template_;  // list-item layout file; empty: a standard row
    // The search a plug-in added the row for (InsertExtraRowForSerial); it stays until a newer
    // search starts. None for the host's own rows, which every search's start clears.
    std::optional<int32_t> serial;
};

struct ExtraRowStoreData {
    std::mutex lock;
    std::vector<ExtraRow> rows;
};
extern ExtraRowStoreData ExtraRowStore;

// The hash that rows carry of their mark, compared before the mark text itself.
int32_t MarkHash(std::u16string_view mark);

// Result id of the row at a store index, and back.
constexpr int32_t ExtraRowId(int32_t index) {
    return ~index;
}
constexpr int32_t ExtraRowIndex(int32_t id) {
    return ~id;
}

// Destroys every row and empties the store.
void ClearExtraRows();

// What the start of the search `serial` clears: every row but those added for that search or a
// newer one. The window raises the serial before the engine starts the search, and a plug-in may
// add a row for the new serial in between: that row stays.
void ClearExtraRowsBefore(int32_t serial);

// Empties `ids` and fills it with the ids of the live rows in list order: those with a non-zero
// order first, largest order first, then those without order in store order.
void CollectExtraRowIds(std::vector<int32_t>& ids);

// Stores a copy of the row (its markHash is set from `mark`'s). append = 0: before the first
// live row of that mark, else at the head of the store. append != 0: after the last row of the
// mark's first group of rows, else at the end of the store.
void InsertExtraRow(std::u16string_view mark, int32_t append, const ExtraRow& row);

// The same, but only while `serial` is the current QuerySerial, tested under the store's lock, so
// that a row of a search that has just been replaced never reaches the next search's rows; the
// row carries the serial, so that the start of its own search keeps it (ClearExtraRowsBefore).
// 1 stored, 0 refused.
int32_t InsertExtraRowForSerial(int32_t serial, std::u16string_view mark, int32_t append,
                                const ExtraRow& row);

// Replaces every live row of that mark and key, in place, by its own copy of `row` (with the mark
// and its hash). Indexes do not move; nothing is added when no row matches. With a serial, only
// while it is the current QuerySerial (as above): 1 done (also when nothing matched), 0 refused.
void ReplaceExtraRow(std::u16string_view mark, std::u16string_view key, const ExtraRow& row);
int32_t ReplaceExtraRowForSerial(int32_t serial, std::u16string_view mark,
                                 std::u16string_view key, const ExtraRow& row);

// Marks every row of that mark and key removed and returns how many there are, counting rows
// removed before. With a serial, -1 when it is not the current QuerySerial (nothing changes).
int32_t MarkExtraRowsRemoved(std::u16string_view mark, std::u16string_view key);
int32_t MarkExtraRowsRemovedForSerial(int32_t serial, std::u16string_view mark,
                                      std::u16string_view key);

// The store index of the first live row of that mark and key, or -1.
int32_t FindExtraRow(std::u16string_view mark, std::u16string_view key);

// Puts the ids of the live rows (CollectExtraRowIds) in place of the leading negative ids of
// VisibleResultIds. Takes the store's lock and then, separately, the list's lock.
void MergeExtraRowsIntoResults();

// Copies the row at a store index (removed or not) into `out` and returns 1; 0 when the index is
// outside the store.
int32_t GetExtraRow(int32_t index, ExtraRow& out);

// Marks the row at a store index removed and returns 1; 0 when the index is outside the store.
int32_t RemoveExtraRow(int32_t index);

}  // namespace tolvane
