#include "app/pluginhost/search_subscription.h"

#include <mutex>
#include <string>

#include "app/core/notice_channel.h"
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

void OnSearchFinished(int32_t serial, std::vector<int32_t>& ids, const Stopwatch& stopwatch) {
    {
        std::lock_guard hold(VisibleResultIdsLock);
        // Millions of ids, for a short text: taken over, not copied.
        VisibleResultIds.swap(ids);
    }
    ResultIdBuffers().Recycle(ids);
    MergeExtraRowsIntoResults();
    size_t count = 0;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        count = VisibleResultIds.size();
    }
    const int64_t elapsed = static_cast<int64_t>(TickCount64()) - stopwatch.start;
    PostResultsNotice(static_cast<int32_t>(count), 1, elapsed, serial);
}

}  // namespace

SearchSubscription::SearchSubscription(SearchEngine& engine) : engine_(engine) {
    engine_.SearchStarted.Bind([](int32_t serial, std::u16string_view text) {
        OnSearchStarted(serial, text);
        return 0;
    });
    engine_.SearchFinished.Bind([](int32_t serial, std::u16string_view,
                                   std::vector<int32_t>& ids, const Stopwatch& stopwatch) {
        OnSearchFinished(serial, ids, stopwatch);
        return 0;
    });
}

SearchSubscription::~SearchSubscription() {
    engine_.SearchStarted.Unbind();
    engine_.SearchFinished.Unbind();
}

}  // namespace tolvane
