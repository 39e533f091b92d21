// SearchEngine's searches: RunQuery (the plug-ins' rows, then the scan of the file table), the
// column order with the current search run again, and the row icons.
#include "app/index/search_engine.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "app/core/query_globals.h"
#include "app/index/query/parallel_scan.h"
#include "app/index/query/run_query.h"
#include "app/index/query/sort_and_rows.h"
#include "app/index/query/sort_order.h"
#include "app/index/table/file_table.h"
#include "app/index/table/record_path.h"
#include "app/results/extra_rows.h"
#include "app/results/result_list.h"
#include "platform/short_turns.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

// The rows shown ahead of a whole answer: more than any screen holds.
constexpr int32_t kFirstScreenRows = 256;
// Records tested in order for them before giving up (the matches are then few, and the whole
// answer comes soon).
constexpr int32_t kFirstRowsBudget = 32768;

// The matches go behind the plug-in rows already in `ids`. They may be millions: moved when
// there are no such rows, else copied into memory a dropped list held.
void AppendMatches(std::vector<int32_t>& ids, std::vector<int32_t>& matches) {
    if (ids.empty()) {
        ids.swap(matches);
        return;
    }
    ResultIdBuffers().Reserve(ids, ids.size() + matches.size());
    ids.insert(ids.end(), matches.begin(), matches.end());
    ResultIdBuffers().Recycle(matches);
}

// Whether every record listed in column order is the column order itself: no type filter, and
// no record in it that is gone from the table but not yet from the order (the file-change
// manager takes removed records out of it in batches). Called under SortOrderLock.
bool OrderListsItself() {
    if (TypeFilter.load() != 0 || SortOrderIds.empty()) return false;
    TableReadHold hold(FileTable.Lock());
    const FileColumns columns = ViewFileColumns(FileTable.Table());
    return std::all_of(SortOrderIds.begin(), SortOrderIds.end(),
                       [&](int32_t id) { return columns.IsLive(id); });
}

}  // namespace

void SearchEngine::RunQuery(std::u16string_view text, int32_t serial, int32_t dropExtraRows,
                            int32_t raiseSearchStarted) {
    RunQueryFor(text, serial, dropExtraRows, raiseSearchStarted, true);
}

void SearchEngine::RunQueryFor(std::u16string_view text, int32_t serial, int32_t dropExtraRows,
                               int32_t raiseSearchStarted, bool markAnswered) {
    // The thread that answers keystrokes sleeps between them; woken on a busy machine, it should
    // not wait out another program's turn (once per thread).
    AskForShortTurns();
    const Stopwatch stopwatch = StartStopwatch();
    if (dropExtraRows != 0) ClearExtraRowsBefore(serial);
    if (raiseSearchStarted != 0) {
        // The end does not wait for the handlers (StopQueryThread); once they return, a stop
        // requested meanwhile ends the search before its scan.
        inSearchStarted_.store(true);
        if (!queryThread_.IsStopRequested()) SearchStarted.Raise(serial, text);
        inSearchStarted_.store(false);
        if (queryThread_.IsStopRequested()) return;
    }
    std::vector<int32_t> ids;
    CollectExtraRowIds(ids);

    遍历查询函数 scan;
    scan.serial = serial;
    scan.fullPath = text.find(u'/') != std::u16string_view::npos ? 1 : 0;
    scan.pathBuffer = std::make_unique<char[]>(kRecordPathBufferSize);
    scan.tickCount = services_.tickCount;
    scan.deadline = scan.tickCount() + kBusyNoticeDelay;
    scan.pattern.Compile(Utf16ToUtf8(text), kTextModeUtf8);

    // Every text is scanned: names here may hold < > and " (the plug-ins got the text already).
    // Over millions of records a screenful of matches is shown first when it is found quickly;
    // the whole answer, which begins with the same rows, follows.
    std::vector<int32_t> matches;
    bool firstFound = false;
    {
        std::lock_guard hold(SortOrderLock);
        firstFound = FindFirstMatches(scan, SortOrderIds, kFirstScreenRows, kFirstRowsBudget, matches);
    }
    if (firstFound) {
        std::vector<int32_t> first = ids;
        first.insert(first.end(), matches.begin(), matches.end());
        SearchFirstRows.Raise(serial, text, first, stopwatch);
    }
    {
        std::lock_guard hold(SortOrderLock);
        SearchFileTable(scan, SortOrderIds, matches);
    }
    // Reported only now that the scan's locks are released, and once per search.
    ReportBrokenRecordChain(scan.broken);
    scan.pathBuffer.reset();

    AppendMatches(ids, matches);
    if (markAnswered) LastQuerySerial.exchange(serial);
    IdList answer(std::move(ids));
    SearchFinished.Raise(serial, text, answer, stopwatch);
}

void SearchEngine::SetSortOrder(std::u16string_view column, int32_t ascending, int32_t keepOrder) {
    if (keepOrder == 0) {
        // The new order is built under SortOrderLock: the file-change manager appends and removes
        // ids under it, and a list built outside would lose or repeat those records. Taking the
        // table's reader lock inside SortOrderLock is the lock order every scan follows.
        // A result list that borrows the order keeps what it shows until the new list comes.
        std::lock_guard hold(SortOrderLock);
        if (column == kNoSortColumn) {
            StopLendingSortOrder(false);
            SortColumn = column;
        } else if (column == SortColumn) {
            StopLendingSortOrder(true);
            std::reverse(SortOrderIds.begin(), SortOrderIds.end());
        } else {
            SortColumn = column;
            StopLendingSortOrder(false);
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
        WakeForSpareLists();
        return;
    }
    if (listAllWhenEmpty_ == 0) return;
    const Stopwatch stopwatch = StartStopwatch();
    std::vector<int32_t> ids;
    CollectExtraRowIds(ids);
    // A column choice lists in the new column order; a filter change (keepOrder) in table order.
    // Behind plug-in rows the records are copied; alone they may borrow the order.
    IdList answer = ListAll(keepOrder == 0, ids.empty());
    if (!ids.empty()) {
        AppendMatches(ids, answer.Edit());
        answer = std::move(ids);
    }
    SearchFinished.Raise(serial, u"", answer, stopwatch);
    WakeForSpareLists();
}

IdList SearchEngine::ListAll(bool inColumnOrder, bool mayLend) {
    std::vector<int32_t> ids;
    if (!inColumnOrder) {
        ListFileTable({}, ids);
        return ids;
    }
    std::lock_guard hold(SortOrderLock);
    if (mayLend && OrderListsItself()) return LendSortOrder();
    ListFileTable(SortOrderIds, ids);
    return ids;
}

ByteBuffer SearchEngine::GetRowIcon(int32_t id, int32_t row) {
    if (id < 0) {
        ExtraRow row;
        GetExtraRow(ExtraRowIndex(id), row);
        return std::move(row.icon);
    }
    return iconCache_.GetRowIcon(id, row, 1);
}

}  // namespace tolvane
