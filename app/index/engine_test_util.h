// Test helpers for the engine: resetting the process-wide search state, a log of the engine's
// search events that a test can wait on, and services whose changes go through a test's manager.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/index/query/sort_order.h"
#include "app/index/live/file_change_manager.h"
#include "app/index/search_engine.h"
#include "app/index/table/file_table_test_util.h"
#include "app/results/extra_rows.h"
#include "app/results/result_list.h"

namespace tolvane::testing_util {

// An empty file table with the record schema, no column order, no plug-in rows, no filter, an
// empty search text whose serial has been answered, and the default switches.
inline void ResetSearchState() {
    ResetFileTable();
    {
        std::lock_guard hold(SortOrderLock);
        StopLendingSortOrder(false);  // a list still borrowing the order keeps its ids
        SortColumn.clear();
    }
    ClearExtraRows();
    TypeFilter = 0;
    {
        std::lock_guard hold(QueryLock);
        QueryText.clear();
    }
    LastQuerySerial = QuerySerial.load();
    SearchSettings = SearchSettingsValues{};
}

// Has the engine's watch start `manager` without watching (Start(roots, false)) and stop it, and
// its catch-up hand its changes to it, as the engine's own manager takes them: queued, and waited
// for.
inline void RouteChangesThrough(EngineServices& s, 文件变化管理& manager) {
    s.startWatching = [&manager](const std::vector<std::u16string>& roots) {
        manager.Start(roots, false);
    };
    s.stopWatching = [&manager] { manager.Stop(); };
    s.applyChange = [&manager](int32_t action, bool isDirectory, const std::u16string& path) {
        manager.QueueEvent(action, isDirectory ? 1 : 0, path, u"");
    };
    s.waitChangesApplied = [&manager](std::stop_token stop) {
        return manager.WaitUntilApplied(std::move(stop));
    };
    s.applyModifiedFiles = [&manager](const std::u16string& folder,
                                      const std::vector<ModifiedFile>& files,
                                      uint64_t watchEventsBefore) {
        manager.QueueModifiedFiles(folder, files, watchEventsBefore);
    };
    s.watchEvents = [&manager] { return manager.WatchEvents(); };
}

inline void AddExtraRow(std::u16string_view name) {
    ExtraRow row;
    row.名称 = name;
    InsertExtraRow(u"test", 1, row);
}

// Records every SearchStarted and SearchFinished of an engine.
class SearchLog {
  public:
    struct Finished {
        int32_t serial;
        std::u16string text;
        std::vector<int32_t> ids;
    };

    explicit SearchLog(SearchEngine& engine) : engine_(engine) {
        engine.SearchStarted.Bind([this](int32_t serial, std::u16string_view) {
            std::lock_guard hold(lock_);
            started_.push_back(serial);
            return 0;
        });
        engine.SearchFinished.Bind([this](int32_t serial, std::u16string_view text,
                                          const IdList& ids, const Stopwatch&) {
            std::vector<int32_t> copy;
            {
                // The ids may borrow the column order's, which its edits change under this lock.
                std::lock_guard shown(VisibleResultIdsLock);
                copy.assign(ids.begin(), ids.end());
            }
            std::lock_guard hold(lock_);
            finished_.push_back({serial, std::u16string(text), std::move(copy)});
            changed_.notify_all();
            return 0;
        });
        engine.SearchFirstRows.Bind([this](int32_t serial, std::u16string_view text,
                                           const std::vector<int32_t>& ids, const Stopwatch&) {
            std::lock_guard hold(lock_);
            firstRows_.push_back({serial, std::u16string(text), ids});
            return 0;
        });
    }
    ~SearchLog() {
        engine_.SearchStarted.Unbind();
        engine_.SearchFinished.Unbind();
        engine_.SearchFirstRows.Unbind();
    }

    std::vector<Finished> finished() const {
        std::lock_guard hold(lock_);
        return finished_;
    }
    // The SearchFirstRows events, as SearchFinished's.
    std::vector<Finished> firstRows() const {
        std::lock_guard hold(lock_);
        return firstRows_;
    }
    std::vector<int32_t> started() const {
        std::lock_guard hold(lock_);
        return started_;
    }
    // Waits (up to 20 s) until `count` SearchFinished events arrived.
    bool WaitForFinished(size_t count) const {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(20),
                                 [&] { return finished_.size() >= count; });
    }
    const Finished& last() const { return finished_.back(); }

  private:
    SearchEngine& engine_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<int32_t> started_;
    std::vector<Finished> finished_;
    std::vector<Finished> firstRows_;
};

}  // namespace tolvane::testing_util
