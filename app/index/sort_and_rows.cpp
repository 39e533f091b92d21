#include "app/index/sort_and_rows.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/core/path_helpers.h"
#include "app/core/query_globals.h"
#include "app/index/file_table.h"
#include "app/index/parallel_scan.h"
#include "app/index/record_path.h"
#include "app/index/run_query.h"
#include "app/results/result_list.h"
#include "app/index/search_engine.h"
#include "app/index/sort_order.h"
#include "app/results/extra_rows.h"
#include "platform/text_codec.h"
#include "util/text_template.h"

namespace tolvane {

namespace {

// FormatDateTime reads exactly 0 as "now"; an unknown time must not look like a fresh change, so
// it is shown as the day number 0 itself (rounding makes this 1899-12-30 00:00:00).
constexpr double kDayZero = 1e-9;

ExtraRow ReadExtraRow(int32_t id) {
    ExtraRow row;
    GetExtraRow(ExtraRowIndex(id), row);
    return row;
}

}  // namespace

void SearchEngine::SetSortOrder(std::u16string_view column, int32_t ascending, int32_t keepOrder) {
    if (keepOrder == 0) {
        // The new order is built under SortOrderLock: the file-change manager appends and removes
        // ids under it, and a list built outside would lose or repeat those records. Taking the
        // table's reader lock inside SortOrderLock is the lock order every scan follows.
        std::lock_guard hold(SortOrderLock);
        if (column == kNoSortColumn) {
            SortOrderIds.clear();
            SortColumn = column;
        } else if (column == SortColumn) {
            std::reverse(SortOrderIds.begin(), SortOrderIds.end());
        } else {
            SortColumn = column;
            ListAllRecordIds(SortOrderIds, column == kDirectoryColumn ? u"父索引" : column,
                             ascending);
        }
    }

    int32_t serial = 0;
    const std::u16string text = CopyQueryText(&serial);
    if (!text.empty()) {
        // The new order only: the search of this text, with the plug-ins' rows for it, is still
        // the query thread's to run when it has not answered it yet (a text typed just before a
        // sort would otherwise keep the rows plug-ins made for an older text).
        RunQueryFor(text, serial, 0, 0, false);
        return;
    }
    if (listAllWhenEmpty_ == 0) return;
    const Stopwatch stopwatch = StartStopwatch();
    std::vector<int32_t> ids;
    CollectExtraRowIds(ids);
    // A column choice lists in the new column order; a filter change (keepOrder) in table order.
    std::vector<int32_t> matches = ListAll(keepOrder == 0);
    if (ids.empty()) {
        ids.swap(matches);
    } else {
        ResultIdBuffers().Reserve(ids, ids.size() + matches.size());
        ids.insert(ids.end(), matches.begin(), matches.end());
        ResultIdBuffers().Recycle(matches);
    }
    SearchFinished.Raise(serial, u"", ids, stopwatch);
}

std::vector<int32_t> SearchEngine::ListAll(bool inColumnOrder) {
    std::vector<int32_t> ids;
    if (!inColumnOrder) {
        ListFileTable({}, ids);
        return ids;
    }
    std::lock_guard hold(SortOrderLock);
    ListFileTable(SortOrderIds, ids);
    return ids;
}

ByteBuffer SearchEngine::GetRowIcon(int32_t id, int32_t row) {
    if (id < 0) return ReadExtraRow(id).icon;
    return iconCache_.GetRowIcon(id, row, 1);
}

std::u16string GetRowName(int32_t id) {
    return ShowableText(GetRowNameKept(id));
}

std::u16string GetRowDirectory(int32_t id) {
    return ShowableText(GetRowDirectoryKept(id));
}

std::u16string GetRowNameKept(int32_t id) {
    if (id < 0) return ReadExtraRow(id).名称;
    return GetRecordText(id);
}

std::u16string GetRowDirectoryKept(int32_t id) {
    if (id < 0) return ReadExtraRow(id).目录;
    int32_t parent = -1;
    {
        TableReadHold hold(FileTable.Lock());
        const MemTable& table = FileTable.Table();
        if (!table.IsLive(id) || FileFieldIndex.父索引 < 0) return {};
        parent = table.GetInt32(id, FileFieldIndex.父索引);
    }
    if (parent == -1) return {};
    // GetRecordPath builds folders of any depth and reports a broken chain once unlocked.
    std::u16string folder = GetRecordPath(parent);
    if (folder.empty()) return {};
    if (folder.back() != u'/') folder.push_back(u'/');
    return folder;
}

std::u16string GetRowSizeText(int32_t id) {
    if (id < 0) return ReadExtraRow(id).文件大小;
    int64_t size = 0;
    {
        TableReadHold hold(FileTable.Lock());
        const MemTable& table = FileTable.Table();
        if (table.IsLive(id) && FileFieldIndex.文件类型 >= 0 &&
            static_cast<int8_t>(table.GetInt32(id, FileFieldIndex.文件类型)) == kFolderType)
            return {};
        if (FileFieldIndex.文件大小 >= 0) size = table.GetInt64(id, FileFieldIndex.文件大小);
    }
    return FormatSizeText(size);
}

std::u16string GetRowTimeText(int32_t id) {
    if (id < 0) return ReadExtraRow(id).修改时间;
    double time = 0;
    {
        TableReadHold hold(FileTable.Lock());
        if (FileFieldIndex.修改时间 >= 0)
            time = FileTable.Table().GetDouble(id, FileFieldIndex.修改时间);
    }
    return FormatDateTime(time == 0 ? kDayZero : time, kRowTimeTemplate);
}

}  // namespace tolvane
