// The per-record tests of the file scans: 遍历查询函数 is the state of one search's scan and
// 搜索函数 its predicate; MatchTypeFilterOnly lists the records of the chosen type, and
// PickHighestPriority finds the row to select in a result list. RunQuery (search_engine.h)
// drives them.
//
// The predicates run inside a scan, under the file table's reader lock: they never block and
// never show anything. Each scan object belongs to one scan on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/index/query/query_pattern.h"
#include "app/index/table/file_table.h"
#include "app/index/table/record_path.h"

namespace tolvane {

// A scan checks for a newer search text and for the busy hint at every id divisible by this.
inline constexpr int32_t kScanCheckpointEvery = 10000;
// After this many milliseconds a scan posts the busy notice (once).
inline constexpr int64_t kBusyNoticeDelay = 500;

struct 遍历查询函数 {
    int32_t serial = 0;    // the QuerySerial this search answers
    int32_t fullPath = 0;  // 1: records are matched by their full path (the text holds "/")
    std::unique_ptr<char[]> pathBuffer;  // kRecordPathBufferSize bytes for BuildRecordPath
    int64_t deadline = 0;                // clock value from which the busy notice is due
    QueryPattern pattern;                // the compiled search text (UTF-8 mode)
    int32_t cachedRecordId = -1;         // the id whose full path is in pathBuffer
    const char* cachedPath = nullptr;
    std::function<int64_t()> tickCount;  // the clock the deadline is read on
    BrokenRecordChain broken;            // reported once the scan has released its locks
};

// 1 when the record matches the scan's pattern, 0 when not, -1 when QuerySerial moved on (the
// scan stops and keeps what it found). At ids divisible by kScanCheckpointEvery it also posts
// the busy notice once the deadline has passed. `context` is the 遍历查询函数.
int32_t 搜索函数(void* context, void* extra, int32_t position, int32_t id,
                 const FileColumns& columns);

// 1 when TypeFilter is 0 or equals the record's 文件类型, else 0.
int32_t MatchTypeFilterOnly(void* context, void* extra, int32_t position, int32_t id,
                            const FileColumns& columns);

// Keeps in *context (int32 best position) the position of the first record with the highest
// 优先级 above *extra (int16), raising *extra to it. Always 0.
int32_t PickHighestPriority(void* context, void* extra, int32_t position, int32_t id,
                            const FileColumns& columns);

}  // namespace tolvane
