#include "app/index/live/name_hash_index.h"

#include <algorithm>

#include "platform/message_box.h"
#include "util/array_sorter.h"
#include "util/nearest_value.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

// Position of value in the ascending values, or of the nearest element the search touched.
bool Nearest(const std::vector<int32_t>& values, int32_t value, int32_t& index) {
    return FindNearestInt(values, value, index);
}

}  // namespace

int32_t NameHashOf(std::u16string_view name) {
    return static_cast<int32_t>(TextCrc32(name));
}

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
    inserting_.Raise(passThrough, index, value);
    values_.insert(values_.begin() + index, value);
}

namespace {

// The record id that marks a removed pair of the main run; no record has it (Insert ignores it).
constexpr int32_t kRemovedId = -1;

}  // namespace

哈希值二分查找::Run::Run() {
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
    if (Nearest(hashes.Values(), hash, position)) {
        hashes.InsertAt(recordId, position, hash);
    } else {
        hashes.Insert(recordId, position, hash);
    }
}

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

namespace {

// The pairs are grouped by the high half of the key.
constexpr size_t kGroups = size_t{1} << 16;

// The hash as an unsigned key in the same order.
uint32_t KeyOf(int32_t hash) {
    return static_cast<uint32_t>(hash) ^ 0x80000000u;
}
int32_t HashOf(uint32_t key) {
    return static_cast<int32_t>(key ^ 0x80000000u);
}

// Turns counts (counts[g + 1]: the pairs of group g) into group starts.
void StartsFromCounts(std::vector<uint32_t>& counts) {
    for (size_t g = 1; g < counts.size(); ++g)
        counts[g] += counts[g - 1];
}

}  // namespace

std::pair<size_t, size_t> 哈希值二分查找::Packed::Range(int32_t hash) const {
    if (ids.empty()) return {0, 0};
    const uint32_t key = KeyOf(hash);
    const auto begin = low.begin() + groupStart[key >> 16];
    const auto end = low.begin() + groupStart[(key >> 16) + 1];
    const auto [from, to] = std::equal_range(begin, end, static_cast<uint16_t>(key));
    return {static_cast<size_t>(from - low.begin()), static_cast<size_t>(to - low.begin())};
}

int64_t 哈希值二分查找::Packed::Find(int32_t hash, int32_t recordId) const {
    const auto [from, to] = Range(hash);
    for (size_t p = from; p < to; ++p)
        if (ids[p] == recordId) return static_cast<int64_t>(p);
    return -1;
}

void 哈希值二分查找::Fill(std::vector<int32_t> ids, const std::vector<int32_t>& hashes) {
    // The table's collection pads the ids with one entry per slot; only the first one per hash
    // belongs to a record.
    ids.resize(hashes.size(), 0);
    std::vector<int32_t> sorted = hashes;
    if (sorted.size() >= 2) {
        ArraySorter sorter;
        sorter.SortAscending(0, static_cast<int32_t>(sorted.size()) - 1, sorted, ids.data(),
                             kCompanionInt32);
    }
    main_.ids = std::move(ids);
    main_.low.resize(sorted.size());
    main_.groupStart.assign(kGroups + 1, 0);
    for (size_t p = 0; p < sorted.size(); ++p) {
        const uint32_t key = KeyOf(sorted[p]);
        main_.low[p] = static_cast<uint16_t>(key);
        ++main_.groupStart[(key >> 16) + 1];
    }
    StartsFromCounts(main_.groupStart);
    recent_.ids.clear();
    recent_.hashes.Values().clear();
    marked_ = 0;
}

void 哈希值二分查找::Insert(int32_t hash, int32_t recordId) {
    if (recordId == -1) return;
    recent_.Insert(hash, recordId);
    MergeWhenDue();
}

bool 哈希值二分查找::FindAll(int32_t hash, std::vector<int32_t>& ids) const {
    bool inMain = false;
    const auto [from, to] = main_.Range(hash);
    for (size_t p = from; p < to; ++p) {
        if (main_.ids[p] == kRemovedId) continue;
        ids.push_back(main_.ids[p]);
        inMain = true;
    }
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
    if (const int32_t p = recent_.Find(hash, recordId); p != -1) {
        recent_.hashes.NotifyRemoving(p, hash);
        recent_.hashes.Values().erase(recent_.hashes.Values().begin() + p);
        recent_.ids.erase(recent_.ids.begin() + p);
        return true;
    }
    const int64_t p = main_.Find(hash, recordId);
    if (p == -1) return false;
    main_.ids[static_cast<size_t>(p)] = kRemovedId;
    ++marked_;
    MergeWhenDue();
    return true;
}

size_t 哈希值二分查找::RemovePairs(std::vector<std::pair<int32_t, int32_t>> pairs) {
    // Each distinct pair once, however often it is listed.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    size_t removed = 0;
    for (const auto& [hash, recordId] : pairs)
        removed += RemovePair(hash, recordId) ? 1 : 0;
    return removed;
}

void 哈希值二分查找::MergeWhenDue() {
    if (recent_.ids.size() >= mergeAfter_ || marked_ >= mergeAfter_) Merge();
}

void 哈希值二分查找::Merge() const {
    const std::vector<int32_t>& newHashes = recent_.hashes.Values();
    const std::vector<int32_t>& newIds = recent_.ids;
    if (marked_ == 0 && newIds.empty()) return;
    std::vector<uint16_t>& low = main_.low;
    std::vector<int32_t>& ids = main_.ids;
    // Works in place, with no scratch arrays, since merges may come after every change.
    std::vector<uint32_t>& starts = main_.groupStart;
    if (starts.empty()) starts.assign(kGroups + 1, 0);
    // Drops the marked pairs, front to back; each group's start becomes the count of the pairs
    // kept before it once the walk has passed its old start.
    size_t kept = ids.size();
    if (marked_ != 0) {
        kept = 0;
        size_t group = 0;
        for (size_t p = 0; p < ids.size(); ++p) {
            while (starts[group + 1] <= p)
                starts[++group] = static_cast<uint32_t>(kept);
            if (ids[p] == kRemovedId) continue;
            low[kept] = low[p];
            ids[kept] = ids[p];
            ++kept;
        }
        while (group < kGroups)
            starts[++group] = static_cast<uint32_t>(kept);
    }
    // starts now holds the kept pairs' group starts.
    const std::vector<uint32_t>& mainStart = starts;

    // Then takes in the recent pairs from the back, so that the arrays grow in place; on equal
    // hashes the recent pairs go after the older ones.
    size_t i = kept;
    size_t j = newIds.size();
    low.resize(i + j);
    ids.resize(i + j);
    size_t mainGroup = kGroups - 1;
    const auto mainKey = [&](size_t p) {
        while (mainStart[mainGroup] > p)
            --mainGroup;
        return static_cast<uint32_t>(mainGroup << 16) | low[p];
    };
    for (size_t k = i + j; j > 0;) {
        --k;
        const uint32_t newKey = KeyOf(newHashes[j - 1]);
        if (i > 0 && mainKey(i - 1) > newKey) {
            --i;
            low[k] = low[i];
            ids[k] = ids[i];
        } else {
            --j;
            low[k] = static_cast<uint16_t>(newKey);
            ids[k] = newIds[j];
        }
    }
    // Each group's start moves on by the recent pairs of the groups before it.
    size_t before = 0;
    for (size_t g = 0; g <= kGroups; ++g) {
        while (before < newHashes.size() && (KeyOf(newHashes[before]) >> 16) < g)
            ++before;
        starts[g] += static_cast<uint32_t>(before);
    }
    marked_ = 0;
    recent_.hashes.Values().clear();
    recent_.ids.clear();
}

std::vector<int32_t> 哈希值二分查找::Hashes() const {
    Merge();
    std::vector<int32_t> hashes(main_.ids.size());
    for (size_t group = 0; group + 1 < main_.groupStart.size(); ++group) {
        for (size_t p = main_.groupStart[group]; p < main_.groupStart[group + 1]; ++p)
            hashes[p] = HashOf(static_cast<uint32_t>(group << 16) | main_.low[p]);
    }
    return hashes;
}

std::vector<int32_t> 哈希值二分查找::RecordIds() const {
    Merge();
    return main_.ids;
}

size_t 哈希值二分查找::BytesUsed() const {
    return main_.groupStart.capacity() * sizeof(uint32_t) +
           main_.low.capacity() * sizeof(uint16_t) + main_.ids.capacity() * sizeof(int32_t) +
           recent_.hashes.Values().capacity() * sizeof(int32_t) +
           recent_.ids.capacity() * sizeof(int32_t);
}

}  // namespace tolvane
