// The harness's road into the search: a column order, a type filter and the matching switches
// are set as the search window sets them, and each text is answered with the matching record ids
// in result order, as the engine's query thread answers a new search text.
//
// Not thread-safe: the harness and the benchmarks run one query at a time, on one thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvane {

// Orders the scans by a column caption ("名称", "目录", "修改时间", "文件大小", "文件类型",
// "优先级"; "不排序" for table order). False for a caption that names no column.
bool SetHarnessSortOrder(std::u16string_view column, bool ascending);

// The record ids matching `text`, in the order the scan found them.
std::vector<int32_t> RunHarnessQuery(std::u16string_view text);

}  // namespace tolvane
