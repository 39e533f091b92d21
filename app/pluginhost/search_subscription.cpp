#include "app/pluginhost/search_subscription.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/core/notice_channel.h"
#include "app/core/query_globals.h"
#include "app/index/search_engine.h"
#include "app/pluginhost/process_rows.h"
#include "app/pluginhost/row_events.h"
#include "app/results/extra_rows.h"
#include "app/results/result_list.h"
#include "platform/clock.h"
#include "util/stopwatch.h"

namespace tolvane {
namespace {

void OnSearchStarted(int32_t serial, std::u16string_view text) {
    AddMatchingProcessRows(text);
    DispatchSearchEvent(serial, std::u16string(text));
}

// The search whose first rows the list shows ahead of its whole answer, and how many; guarded by
// VisibleResultIdsLock.
bool g_firstRowsPending = false;
int32_t g_firstRowsSerial = 0;
size_t g_firstRowsShown = 0;
// How many ids the list that borrowed the column order showed when a list of its own replaced
// it (0: none did since); guarded by VisibleResultIdsLock.
size_t g_loanReplaced = 0;

// Makes `ids` the visible list (taken over, not copied: millions of ids for a short text) with
// the plug-in rows merged in; `ids` is left with the list it replaced. Returns the new count.
size_t ShowIds(IdList& ids) {
    {
        std::lock_guard hold(VisibleResultIdsLock);
        VisibleResultIds.swap(ids);
        if (VisibleResultIds.Borrows()) {
            g_loanReplaced = 0;  // shown by a loan again: no room is missing
        } else if (ids.Borrows()) {
            g_loanReplaced = std::max(g_loanReplaced, ids.size());
        }
    }
    MergeExtraRowsIntoResults();
    std::lock_guard hold(VisibleResultIdsLock);
    return VisibleResultIds.size();
}

int64_t ElapsedSince(const Stopwatch& stopwatch) {
    return static_cast<int64_t>(TickCount64()) - stopwatch.start;
}

void OnSearchFirstRows(int32_t serial, std::vector<int32_t>& first, const Stopwatch& stopwatch) {
    IdList ids(std::move(first));
    const size_t count = ShowIds(ids);
    {
        std::lock_guard hold(VisibleResultIdsLock);
        g_firstRowsPending = true;
        g_firstRowsSerial = serial;
        g_firstRowsShown = count;
    }
    RecycleResultIds(ids);
    PostFirstResultsNotice(static_cast<int32_t>(count), ElapsedSince(stopwatch), serial);
}

// A list that borrowed the column order hands the pool no memory when an answer replaces it, as
// a copy did: the next list of every record (the box cleared) would wait for the system to fault
// in millions of fresh pages. Once the query thread's answer is shown, room for as many ids is
// readied in the pool, a slice at a time, giving way at once to a newer text. The pool lets it
// go with its other lists when searches stop.
void ReadyRoomForTheWholeList(int32_t serial) {
    if (LastQuerySerial.load() != serial) return;  // not the query thread's answer
    size_t count = 0;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        count = std::exchange(g_loanReplaced, 0);
    }
    if (count < BufferPool<int32_t>::kSmallest) return;
    std::vector<int32_t> room;
    ResultIdBuffers().Reserve(room, count);
    constexpr size_t kSlice = size_t{1} << 16;
    while (room.size() < count && QuerySerial.load() == serial)
        room.resize(std::min(count, room.size() + kSlice));
    ResultIdBuffers().Recycle(room);
}

void OnSearchFinished(int32_t serial, IdList& ids, const Stopwatch& stopwatch) {
    size_t count = ShowIds(ids);
    // The answer of a search whose first rows are shown only grows the list when it begins with
    // those very rows (the table or the plug-in rows may have changed in between).
    bool grows = false;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        count = VisibleResultIds.size();
        if (g_firstRowsPending && g_firstRowsSerial == serial && g_firstRowsShown == ids.size() &&
            ids.size() <= VisibleResultIds.size()) {
            grows = std::equal(ids.begin(), ids.end(), VisibleResultIds.begin());
        }
        g_firstRowsPending = false;
    }
    RecycleResultIds(ids);
    if (grows) {
        PostMoreResultsNotice(static_cast<int32_t>(count), ElapsedSince(stopwatch), serial);
    } else {
        PostResultsNotice(static_cast<int32_t>(count), 1, ElapsedSince(stopwatch), serial);
    }
    ReadyRoomForTheWholeList(serial);
}

}  // namespace

SearchSubscription::SearchSubscription(SearchEngine& engine) : engine_(engine) {
    engine_.SearchStarted.Bind([](int32_t serial, std::u16string_view text) {
        OnSearchStarted(serial, text);
        return 0;
    });
    engine_.SearchFinished.Bind([](int32_t serial, std::u16string_view, IdList& ids,
                                   const Stopwatch& stopwatch) {
        OnSearchFinished(serial, ids, stopwatch);
        return 0;
    });
    engine_.SearchFirstRows.Bind([](int32_t serial, std::u16string_view,
                                    std::vector<int32_t>& ids, const Stopwatch& stopwatch) {
        OnSearchFirstRows(serial, ids, stopwatch);
        return 0;
    });
}

SearchSubscription::~SearchSubscription() {
    engine_.SearchStarted.Unbind();
    engine_.SearchFinished.Unbind();
    engine_.SearchFirstRows.Unbind();
}

}  // namespace tolvane
