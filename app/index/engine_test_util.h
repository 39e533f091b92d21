// Test helpers for the engine: resetting the process-wide search state, and a log of the
// engine's search events that a test can wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/index/query/sort_order.h"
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
