// The scan of a search over the file table, on the engine's worker threads.
//
// SearchFileTable gives exactly what 搜索函数 keeps when ScanAllRecords (an empty `order`) or
// ScanRecordIds (over `order`) runs it: the same ids in the same order. A large table is cut into
// pieces of ids that the workers test at once, each record's result noted in a bitmap; the ids
// are then read off in slot order, or in the order of `order` by walking it against the bitmap.
// Names are tested with ScanMatcher (letter masks 64 at a time first); full paths through a
// FolderMatchCache per piece, which builds a path only where a wildcard or pinyin term must see
// it whole. At the start of each piece and at ids divisible by kScanCheckpointEvery every worker
// checks QuerySerial, and all of them stop once it moved on (the result then holds the matches
// found so far, in order); the thread that called also posts the busy notice there once the
// deadline has passed. The first broken path chain met in scan order is kept in the scan object,
// as 搜索函数 keeps it. Tables smaller than ParallelScanThreshold slots are scanned by the
// predicate on the calling thread.
//
// Called with SortOrderLock held (when `order` is SortOrderIds); takes the table's reader lock
// for the whole scan, on behalf of its workers too, and runs SharedWorkers() while it holds it:
// no task given to SharedWorkers may wait for the file table's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "app/index/query/run_query.h"

namespace tolvane {

// `out` as ScanAllRecords or ScanRecordIds would leave it; returns the count.
int32_t SearchFileTable(遍历查询函数& scan, const std::vector<int32_t>& order,
                        std::vector<int32_t>& out);

// What MatchTypeFilterOnly keeps, as ScanAllRecords or ScanRecordIds would leave `out` (every
// record of TypeFilter, in slot order or the order of `order`), read off on the workers the
// same way. Called like SearchFileTable; returns the count.
int32_t ListFileTable(const std::vector<int32_t>& order, std::vector<int32_t>& out);

// Tables from this many slots on are scanned on several threads (65536 unless set; tests lower
// it). Thread-safe.
int32_t ParallelScanThreshold();
void SetParallelScanThreshold(int32_t slots);

}  // namespace tolvane
