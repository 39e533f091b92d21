/*
 * Keeps a multimap from 32-bit name hashes to record ids in two runs, each a pair of parallel
 * arrays: a main run filled and sorted in bulk by Fill, and a recent run that takes single inserts
 * in sorted position. SortedIntArray holds the hashes and raises an inserting event before each
 * insertion. Each Run answers that event by inserting the record id at the same index, so hashes
 * and ids stay aligned. Removal erases pairs from the recent run but only marks pairs in the main
 * run. Once enough pairs are recent or marked, Merge compacts the main run and folds the recent
 * pairs into it.
 */
#include "app/index/name_hash_index.h"

#include <algorithm>

#include "platform/message_box.h"
#include "util/array_sorter.h"
#include "util/nearest_value.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

// Position of value in the ascending values, or of the nearest element the search touched.
bool Nearest(const std::vector<int32_t>& values, int32_t value, int32_t& index) {
    // Returns whether an equal value was found. When none is found, index is still set, and
    // Run::Insert uses it as a hint.
    return FindNearestInt(values, value, index);
}

}  // namespace

int32_t NameHashOf(std::u16string_view name) {
    return static_cast<int32_t>(TextCrc32(name));
}

// Walks out from the position the search found, alternately downward and upward, so positions is
// not sorted. For example, values {1,3,3,3,5} with value 3 and found 2 give 2, 3, 1. Returns
// false, leaving positions untouched, when the value is absent.
bool SortedIntArray::FindRange(int32_t value, std::vector<int32_t>& positions) const {
    int32_t found = 0;
    if (!Nearest(values_, value, found)) return false;
    positions.clear();
    const int32_t length = static_cast<int32_t>(values_.size());
    int32_t down = found;
    int32_t up = found + 1;
    bool downOpen = true;
    bool upOpen = true;
    while (downOpen || upOpen) {
        if (downOpen) {
            if (down >= 0 && values_[down] == value) {
                positions.push_back(down--);
            } else {
                downOpen = false;
            }
        }
        if (upOpen) {
            if (up < length && values_[up] == value) {
                positions.push_back(up++);
            } else {
                upOpen = false;
            }
        }
    }
    return true;
}

// A value at or past either end is appended or prepended. Otherwise it lies strictly between the
// first and last element, so the walk from the clamped hint cannot run off the array.
void SortedIntArray::Insert(int32_t passThrough, int32_t hint, int32_t value) {
    if (values_.empty()) {
        InsertAt(passThrough, 0, value);
        return;
    }
    // "a before b" in the array's order.
    const auto before = [this](int32_t a, int32_t b) { return ascending_ ? a < b : a > b; };
    const int32_t last = static_cast<int32_t>(values_.size()) - 1;
    if (!before(value, values_[last])) {
        InsertAt(passThrough, last + 1, value);
        return;
    }
    if (!before(values_[0], value)) {
        InsertAt(passThrough, 0, value);
        return;
    }
    int32_t at = std::clamp(hint, 0, last);
    if (before(values_[at], value)) {
        // Up to the first element not before the value; the last element stops the walk.
        while (before(values_[at], value))
            ++at;
        InsertAt(passThrough, at, value);
    } else {
        // Down to the last element not after the value; the first element stops the walk.
        while (before(value, values_[at]))
            --at;
        InsertAt(passThrough, at + 1, value);
    }
}

void SortedIntArray::InsertAt(int32_t passThrough, int32_t index, int32_t value) {
    index = std::clamp(index, 0, static_cast<int32_t>(values_.size()));
    // The event sees the clamped index before the vector changes, so a handler can insert its own
    // parallel entry at the same place.
    inserting_.Raise(passThrough, index, value);
    values_.insert(values_.begin() + index, value);
}

namespace {

// The record id that marks a removed pair of the main run; no record has it (Insert ignores it).
constexpr int32_t kRemovedId = -1;

}  // namespace

哈希值二分查找::Run::Run() {
    // The record id travels as passThrough and lands at the hash's index, keeping ids parallel to
    // hashes.
    hashes.ValueInserting().Bind([this](int32_t recordId, int32_t index, int32_t) {
        index = std::clamp(index, 0, static_cast<int32_t>(ids.size()));
        ids.insert(ids.begin() + index, recordId);
        return 0;
    });
    hashes.ValueRemoving().Bind([](int32_t, int32_t, int32_t) { return 0; });
}

void 哈希值二分查找::Run::Insert(int32_t hash, int32_t recordId) {
    if (hashes.Values().empty()) {
        hashes.InsertAt(recordId, 0, hash);
        return;
    }
    int32_t position = 0;
    // When an equal hash exists, the new pair goes at the found position among its equals.
    // Otherwise the search's position is the hint for the ordered walk.
    if (Nearest(hashes.Values(), hash, position)) {
        hashes.InsertAt(recordId, position, hash);
    } else {
        hashes.Insert(recordId, position, hash);
    }
}

// Appends to found without clearing it and skips marked pairs. Returns true only if it appended,
// so a hash whose pairs are all marked reports false.
bool 哈希值二分查找::Run::FindAll(int32_t hash, std::vector<int32_t>& found) const {
    std::vector<int32_t> positions;
    if (!hashes.FindRange(hash, positions)) return false;
    bool any = false;
    for (const int32_t p : positions) {
        if (p >= 0 && static_cast<size_t>(p) < ids.size() && ids[p] != kRemovedId) {
            found.push_back(ids[p]);
            any = true;
        }
    }
    return any;
}

// Returns the index of the exact (hash, recordId) pair, or -1 if there is none.
int32_t 哈希值二分查找::Run::Find(int32_t hash, int32_t recordId) const {
    std::vector<int32_t> positions;
    if (!hashes.FindRange(hash, positions)) return -1;
    for (const int32_t p : positions) {
        if (p < 0 || static_cast<size_t>(p) >= ids.size()) {
            ShowMessageBox(u"信息:", u"我擦?在这里崩溃; ");
            continue;
        }
        if (ids[p] == recordId) return p;
    }
    return -1;
}

void 哈希值二分查找::Fill(std::vector<int32_t> ids, const std::vector<int32_t>& hashes) {
    // The table's collection pads the ids with one entry per slot; only the first one per hash
    // belongs to a record.
    ids.resize(hashes.size(), 0);
    // The ids are sorted below as the hashes' companion, so each id keeps its hash.
    main_.ids = std::move(ids);
    main_.hashes.Values() = hashes;
    recent_.ids.clear();
    recent_.hashes.Values().clear();
    marked_ = 0;
    if (hashes.size() >= 2) {
        ArraySorter sorter;
        const int32_t last = static_cast<int32_t>(hashes.size()) - 1;
        if (main_.hashes.Ascending()) {
            sorter.SortAscending(0, last, main_.hashes.Values(), main_.ids.data(), kCompanionInt32);
        } else {
            sorter.SortDescending(0, last, main_.hashes.Values(), main_.ids.data(),
                                  kCompanionInt32);
        }
    }
}

void 哈希值二分查找::Insert(int32_t hash, int32_t recordId) {
    // -1 is kRemovedId: a pair stored with it could never be found or removed.
    if (recordId == -1) return;
    recent_.Insert(hash, recordId);
    MergeWhenDue();
}

bool 哈希值二分查找::FindAll(int32_t hash, std::vector<int32_t>& ids) const {
    // Both runs are always searched, and ids from the main run come first in the output.
    const bool inMain = main_.FindAll(hash, ids);
    const bool inRecent = recent_.FindAll(hash, ids);
    return inMain || inRecent;
}

bool 哈希值二分查找::Remove(std::u16string_view name, int32_t recordId) {
    return RemoveHash(NameHashOf(name), recordId);
}

bool 哈希值二分查找::RemoveHash(int32_t hash, int32_t recordId) {
    return RemovePair(hash, recordId);
}

bool 哈希值二分查找::RemovePair(int32_t hash, int32_t recordId) {
    if (recordId == kRemovedId) return false;
    // The recent run is tried first and erased at once. The inserting event mirrors only
    // insertions, so the ids are erased here by hand.
    if (const int32_t p = recent_.Find(hash, recordId); p != -1) {
        recent_.hashes.NotifyRemoving(p, hash);
        recent_.hashes.Values().erase(recent_.hashes.Values().begin() + p);
        recent_.ids.erase(recent_.ids.begin() + p);
        return true;
    }
    const int32_t p = main_.Find(hash, recordId);
    if (p == -1) return false;
    main_.hashes.NotifyRemoving(p, hash);
    // Marking keeps the main run's positions unchanged; Merge drops marked pairs later.
    main_.ids[p] = kRemovedId;
    ++marked_;
    MergeWhenDue();
    return true;
}

size_t 哈希值二分查找::RemovePairs(std::vector<std::pair<int32_t, int32_t>> pairs) {
    // Each distinct pair once, however often it is listed.
    std::sort(pairs.begin(), pairs.end());
    // A pair listed twice is removed once, and the result counts only pairs actually found.
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    size_t removed = 0;
    for (const auto& [hash, recordId] : pairs)
        removed += RemovePair(hash, recordId) ? 1 : 0;
    return removed;
}

void 哈希值二分查找::MergeWhenDue() {
    // Merges when either mergeAfter_ recent pairs or mergeAfter_ marked pairs have built up.
    if (recent_.ids.size() >= mergeAfter_ || marked_ >= mergeAfter_) Merge();
}

void 哈希值二分查找::Merge() const {
    std::vector<int32_t>& hashes = main_.hashes.Values();
    std::vector<int32_t>& ids = main_.ids;
    if (marked_ != 0) {
        size_t kept = 0;
        // Surviving pairs keep their order, so the run stays sorted.
        for (size_t p = 0; p < ids.size(); ++p) {
            if (ids[p] == kRemovedId) continue;
            hashes[kept] = hashes[p];
            ids[kept] = ids[p];
            ++kept;
        }
        hashes.resize(kept);
        ids.resize(kept);
        marked_ = 0;
    }
    std::vector<int32_t>& newHashes = recent_.hashes.Values();
    std::vector<int32_t>& newIds = recent_.ids;
    if (newIds.empty()) return;
    // From the back, so that the main arrays grow in place; on equal hashes the recent pairs go
    // after the older ones.
    const bool ascending = main_.hashes.Ascending();
    const auto after = [ascending](int32_t a, int32_t b) { return ascending ? a > b : a < b; };
    size_t i = ids.size();
    size_t j = newIds.size();
    hashes.resize(i + j);
    ids.resize(i + j);
    // For example, ascending main {2,5} and recent {3,5}: k=3 takes recent 5 (equal is not after),
    // k=2 takes main 5, and k=1 takes recent 3. The loop then stops with main 2 already at 0. The
    // recent hashes must be in the main run's direction.
    for (size_t k = i + j; j > 0;) {
        --k;
        if (i > 0 && after(hashes[i - 1], newHashes[j - 1])) {
            --i;
            hashes[k] = hashes[i];
            ids[k] = ids[i];
        } else {
            --j;
            hashes[k] = newHashes[j];
            ids[k] = newIds[j];
        }
    }
    newHashes.clear();
    newIds.clear();
}

}  // namespace tolvane
