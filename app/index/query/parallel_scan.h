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
// A name search whose matches must lie among those of the previous name search on the workers
// (its text holds each earlier plain term, with no wildcard and one group, over the same
// unchanged table, type filter and switches) tests only those matches, plus the names a
// Chinese reading could match; the answer is the same as a full scan's.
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

// The first `wanted` matches of a search, as SearchFileTable would begin its answer, found by
// testing records one by one in the scan order, for a table of FirstRowsThreshold() slots or
// more: enough to fill a screen long before a whole scan of millions of records ends. True when
// `wanted` matched within the first `budget` records tested (`out` holds them); false, with
// `out` empty, otherwise or once QuerySerial moved on. Leaves no broken chain in the scan object
// (the whole scan reports it). Called like SearchFileTable.
bool FindFirstMatches(遍历查询函数& scan, const std::vector<int32_t>& order, int32_t wanted,
                      int32_t budget, std::vector<int32_t>& out);
// Tables from this many slots on get their first rows found ahead (1,048,576 unless set; tests
// lower it). Thread-safe.
int32_t FirstRowsThreshold();
void SetFirstRowsThreshold(int32_t slots);

// Whether the last SearchFileTable on the workers tested only an earlier search's matches.
bool LastScanNarrowed();

// What MatchTypeFilterOnly keeps, as ScanAllRecords or ScanRecordIds would leave `out` (every
// record of TypeFilter, in slot order or the order of `order`), read off on the workers the
// same way. Called like SearchFileTable; returns the count.
int32_t ListFileTable(const std::vector<int32_t>& order, std::vector<int32_t>& out);

// Tables from this many slots on are scanned on several threads (65536 unless set; tests lower
// it). Thread-safe.
int32_t ParallelScanThreshold();
void SetParallelScanThreshold(int32_t slots);

}  // namespace tolvane
