#include "app/index/query/sort_order.h"

#include <algorithm>
#include <memory>

#include "app/results/result_list.h"

namespace tolvane {

std::vector<int32_t> SortOrderIds;
std::recursive_mutex SortOrderLock;
std::u16string SortColumn;

namespace {

// What the order lends: its `shown` is written under both locks, read under either.
std::shared_ptr<LentIds> MakeOrderLoan() {
    auto lent = std::make_shared<LentIds>();
    lent->ids = &SortOrderIds;
    return lent;
}

std::shared_ptr<LentIds> g_orderLoan = MakeOrderLoan();

}  // namespace

int32_t AppendToSortOrder(int32_t id) {
    std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
    // Until a column is chosen (and while "no order" is chosen) the empty list stands for slot
    // order; a lone appended id would make every scan walk that one record only.
    if (SortColumn.empty() || SortColumn == kNoSortColumn) return 1;
    // The ids may move: a list borrowing them must not be read meanwhile.
    std::lock_guard<std::mutex> shown(VisibleResultIdsLock);
    // A little room at a time: doubling ten million ids would copy them into fresh memory (its
    // pages first touched here, seconds on a loaded machine) while searches wait for the order.
    if (SortOrderIds.size() == SortOrderIds.capacity())
        SortOrderIds.reserve(SortOrderIds.size() + SortOrderIds.size() / 32 + 1024);
    SortOrderIds.push_back(id);
    return 1;
}

int32_t RemoveFromSortOrder(int32_t id) {
    std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
    std::lock_guard<std::mutex> shown(VisibleResultIdsLock);
    const auto it = std::find(SortOrderIds.begin(), SortOrderIds.end(), id);
    if (it == SortOrderIds.end()) return 0;
    if (static_cast<size_t>(it - SortOrderIds.begin()) < g_orderLoan->shown) --g_orderLoan->shown;
    SortOrderIds.erase(it);
    return 1;
}

int32_t RemoveFromSortOrder(const std::vector<int32_t>& ids) {
    if (ids.empty()) return 0;
    std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
    std::lock_guard<std::mutex> shown(VisibleResultIdsLock);
    return static_cast<int32_t>(EraseFirstOccurrences(SortOrderIds, ids, &g_orderLoan->shown));
}

int32_t RemoveFromSortOrderAndResults(const std::vector<int32_t>& ids) {
    if (ids.empty()) return 0;
    std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
    std::unique_lock<std::mutex> shown(VisibleResultIdsLock);
    if (g_orderLoan.use_count() > 1) {
        // Lent (to the result list, or to a list on its way there): one pass edits both.
        const size_t before = g_orderLoan->shown;
        EraseFirstOccurrences(SortOrderIds, ids, &g_orderLoan->shown);
        if (VisibleResultIds.Borrows(g_orderLoan.get()))
            return static_cast<int32_t>(before - g_orderLoan->shown);
    } else {
        // Nothing borrows the order, and nothing can start to while SortOrderLock is held: the
        // result list's readers need not wait for the pass over the order.
        shown.unlock();
        EraseFirstOccurrences(SortOrderIds, ids);
        shown.lock();
    }
    return static_cast<int32_t>(EraseFirstOccurrences(VisibleResultIds.Edit(), ids));
}

IdList LendSortOrder() {
    std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
    std::lock_guard<std::mutex> shown(VisibleResultIdsLock);
    g_orderLoan->shown = SortOrderIds.size();
    return IdList(std::shared_ptr<const LentIds>(g_orderLoan));
}

void StopLendingSortOrder(bool keepIds) {
    std::lock_guard<std::recursive_mutex> hold(SortOrderLock);
    std::lock_guard<std::mutex> shown(VisibleResultIdsLock);
    if (g_orderLoan.use_count() == 1) {
        if (!keepIds) SortOrderIds.clear();
        return;
    }
    LentIds& lent = *g_orderLoan;
    lent.kept = std::move(SortOrderIds);
    lent.ids = &lent.kept;
    SortOrderIds.clear();
    if (keepIds) SortOrderIds = lent.kept;
    lent.kept.resize(lent.shown);
    g_orderLoan = MakeOrderLoan();
}

}  // namespace tolvane
