#include "app/index/live/name_hash_index.h"

#include <algorithm>
#include <bit>

#include "util/text_helpers.h"

namespace tolvane {
namespace {

// A marked entry of the main run keeps its id with the sign bit set.
constexpr int32_t kMarkBit = INT32_MIN;

int32_t UnmarkedId(int32_t stored) {
    return stored & INT32_MAX;
}

// The hash as an unsigned key in the same order.
uint32_t KeyOf(int32_t hash) {
    return static_cast<uint32_t>(hash) ^ 0x80000000u;
}

// The group of the hash among 1 << bits groups: the key's high bits.
uint32_t GroupIn(int32_t hash, int bits) {
    return static_cast<uint32_t>(uint64_t{KeyOf(hash)} >> (32 - bits));
}

// Groups hold this many ids or fewer on average (at least half as many once the index has
// grown to that size): a query reads one group of the index and a column cell per id in it.
constexpr size_t kIdsPerGroup = 16;

int GroupBitsFor(size_t entries) {
    return static_cast<int>(std::bit_width(entries / kIdsPerGroup));
}

uint64_t PendingOf(uint32_t group, int32_t id) {
    return uint64_t{group} << 32 | static_cast<uint32_t>(id);
}
uint32_t PendingGroup(uint64_t pending) {
    return static_cast<uint32_t>(pending >> 32);
}
int32_t PendingId(uint64_t pending) {
    return static_cast<int32_t>(static_cast<uint32_t>(pending));
}

// Turns counts (counts[g + 1]: the entries of group g) into group starts.
void StartsFromCounts(std::vector<uint32_t>& counts) {
    for (size_t g = 1; g < counts.size(); ++g)
        counts[g] += counts[g - 1];
}

}  // namespace

int32_t NameHashOf(std::u16string_view name) {
    return static_cast<int32_t>(TextCrc32(name));
}

uint32_t 哈希值二分查找::Packed::GroupOf(int32_t hash) const {
    return GroupIn(hash, groupBits);
}

std::pair<size_t, size_t> 哈希值二分查找::Packed::Range(uint32_t group) const {
    if (ids.empty()) return {0, 0};
    return {groupStart[group], groupStart[group + 1]};
}

int64_t 哈希值二分查找::Packed::Find(uint32_t group, int32_t recordId) const {
    const auto [from, to] = Range(group);
    // Marked entries keep their place in the order by id.
    auto at = std::lower_bound(ids.begin() + static_cast<ptrdiff_t>(from),
                               ids.begin() + static_cast<ptrdiff_t>(to), recordId,
                               [](int32_t stored, int32_t id) { return UnmarkedId(stored) < id; });
    for (; at != ids.begin() + static_cast<ptrdiff_t>(to) && UnmarkedId(*at) == recordId; ++at)
        if (*at >= 0) return at - ids.begin();
    return -1;
}

void 哈希值二分查找::Fill(std::vector<int32_t> ids, const std::vector<int32_t>& hashes) {
    // The table's collection pads the ids with one entry per slot; only the first one per hash
    // belongs to a record.
    ids.resize(std::min(ids.size(), hashes.size()));
    FillWith([&](const auto& take) {
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] >= 0) take(ids[i], hashes[i]);
    });
}

void 哈希值二分查找::FillLive(int32_t slotCount, const uint64_t* live,
                              std::span<const int32_t> column) {
    slotCount = std::min(slotCount, static_cast<int32_t>(column.size()));
    FillWith([&](const auto& take) {
        for (int32_t id = 0; id < slotCount; ++id)
            if ((live[id >> 6] >> (id & 63)) & 1) take(id, column[static_cast<size_t>(id)]);
    });
}

template <typename ForEach>
void 哈希值二分查找::FillWith(const ForEach& forEach) {
    // A counting sort by group, in two walks over the entries: each group keeps its ids in the
    // order given (slot order, from the table); any other order is sorted group by group below.
    size_t entries = 0;
    forEach([&](int32_t, int32_t) { ++entries; });
    main_ = Packed();
    main_.groupBits = GroupBitsFor(entries);
    std::vector<uint32_t>& starts = main_.groupStart;
    starts.assign((size_t{1} << main_.groupBits) + 1, 0);
    forEach([&](int32_t, int32_t hash) { ++starts[main_.GroupOf(hash) + 1]; });
    StartsFromCounts(starts);
    // With the room a merge leaves, so that the first merges after a fill (the first changes
    // after a start) do not move millions of ids under the writer lock.
    main_.ids.reserve(entries + entries / 32);
    main_.ids.resize(entries);
    {
        std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
        forEach([&](int32_t id, int32_t hash) { main_.ids[next[main_.GroupOf(hash)]++] = id; });
    }
    for (size_t g = 0; g + 1 < starts.size(); ++g) {
        const auto from = main_.ids.begin() + starts[g];
        const auto to = main_.ids.begin() + starts[g + 1];
        if (!std::is_sorted(from, to)) std::sort(from, to);
    }
    recent_.clear();
    recent_.shrink_to_fit();
    marked_ = 0;
}

void 哈希值二分查找::Insert(int32_t hash, int32_t recordId) {
    if (recordId < 0) return;
    const Pending entry = PendingOf(main_.GroupOf(hash), recordId);
    recent_.insert(std::upper_bound(recent_.begin(), recent_.end(), entry), entry);
    MergeWhenDue();
}

void 哈希值二分查找::InsertPairs(const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    const auto before = static_cast<ptrdiff_t>(recent_.size());
    for (const auto& [hash, recordId] : pairs) {
        if (recordId >= 0) recent_.push_back(PendingOf(main_.GroupOf(hash), recordId));
    }
    std::sort(recent_.begin() + before, recent_.end());
    std::inplace_merge(recent_.begin(), recent_.begin() + before, recent_.end());
    MergeWhenDue();
}

bool 哈希值二分查找::FindAll(int32_t hash, std::vector<int32_t>& ids) const {
    const std::span<const int32_t> column = column_();
    // An id past the column's end is no record's: handed on for the caller to report.
    const auto hashIs = [&](int32_t id) {
        return static_cast<size_t>(id) >= column.size() || column[static_cast<size_t>(id)] == hash;
    };
    const size_t before = ids.size();
    const uint32_t group = main_.GroupOf(hash);
    const auto [from, to] = main_.Range(group);
    // The column cells of a group lie far apart in a large table: asks for them all at once.
    for (size_t p = from; p < to; ++p) {
        const auto id = static_cast<size_t>(UnmarkedId(main_.ids[p]));
        if (id < column.size()) __builtin_prefetch(column.data() + id);
    }
    int32_t last = -1;
    for (size_t p = from; p < to; ++p) {
        const int32_t id = main_.ids[p];
        // Ascending within the group: an id held twice is taken once.
        if (id < 0 || id == last || !hashIs(id)) continue;
        ids.push_back(id);
        last = id;
    }
    const auto first = std::lower_bound(recent_.begin(), recent_.end(), PendingOf(group, 0));
    const auto end = std::lower_bound(first, recent_.end(), PendingOf(group + 1, 0));
    last = -1;
    for (auto it = first; it != end; ++it) {
        const int32_t id = PendingId(*it);
        if (id == last || !hashIs(id) || main_.Find(group, id) != -1) continue;
        ids.push_back(id);
        last = id;
    }
    return ids.size() > before;
}

bool 哈希值二分查找::Remove(std::u16string_view name, int32_t recordId) {
    return RemoveHash(NameHashOf(name), recordId);
}

bool 哈希值二分查找::RemoveHash(int32_t hash, int32_t recordId) {
    const bool removed = RemovePair(hash, recordId);
    MergeWhenDue();
    return removed;
}

bool 哈希值二分查找::RemovePair(int32_t hash, int32_t recordId) {
    if (recordId < 0) return false;
    const uint32_t group = main_.GroupOf(hash);
    const Pending entry = PendingOf(group, recordId);
    if (const auto it = std::lower_bound(recent_.begin(), recent_.end(), entry);
        it != recent_.end() && *it == entry) {
        recent_.erase(it);
        return true;
    }
    const int64_t p = main_.Find(group, recordId);
    if (p == -1) return false;
    main_.ids[static_cast<size_t>(p)] |= kMarkBit;
    ++marked_;
    return true;
}

size_t 哈希值二分查找::RemovePairs(std::vector<std::pair<int32_t, int32_t>> pairs) {
    // Each distinct pair once, however often it is listed.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    size_t removed = 0;
    for (const auto& [hash, recordId] : pairs)
        removed += RemovePair(hash, recordId) ? 1 : 0;
    MergeWhenDue();
    return removed;
}

size_t 哈希值二分查找::Count(int32_t hash, int32_t recordId) const {
    const uint32_t group = main_.GroupOf(hash);
    const auto [from, to] = main_.Range(group);
    const auto inMain = std::count(main_.ids.begin() + static_cast<ptrdiff_t>(from),
                                   main_.ids.begin() + static_cast<ptrdiff_t>(to), recordId);
    const auto [first, end] =
        std::equal_range(recent_.begin(), recent_.end(), PendingOf(group, recordId));
    return static_cast<size_t>(inMain + (end - first));
}

void 哈希值二分查找::MergeWhenDue() {
    if (recent_.size() >= mergeAfter_ || marked_ >= mergeAfter_) Merge();
}

void 哈希值二分查找::Merge() const {
    if (marked_ == 0 && recent_.empty()) return;
    std::vector<int32_t>& ids = main_.ids;
    // Works in place, with no scratch arrays, since merges may come after every change.
    std::vector<uint32_t>& starts = main_.groupStart;
    const size_t groups = size_t{1} << main_.groupBits;
    if (starts.empty()) starts.assign(groups + 1, 0);
    // Drops the marked entries, moving the runs between them down; each group start loses the
    // marked entries before it.
    const auto at = [&ids](size_t p) { return ids.begin() + static_cast<ptrdiff_t>(p); };
    size_t kept = ids.size();
    if (marked_ != 0) {
        size_t dropped = 0;
        size_t runStart = 0;
        size_t group = 1;
        for (size_t p = 0; dropped < marked_ && p < ids.size(); ++p) {
            if (ids[p] >= 0) continue;
            while (group <= groups && starts[group] <= p)
                starts[group++] -= static_cast<uint32_t>(dropped);
            std::copy(at(runStart), at(p), at(runStart - dropped));
            runStart = p + 1;
            ++dropped;
        }
        std::copy(at(runStart), ids.end(), at(runStart - dropped));
        while (group <= groups)
            starts[group++] -= static_cast<uint32_t>(dropped);
        kept = ids.size() - dropped;
    }

    // Then takes in the recent entries from the back: each moves the entries after its place
    // up by the count of recent entries not yet placed, so that every entry moves once.
    const size_t added = recent_.size();
    // A little room beyond the entries, so that the next merges do not each move the array,
    // and never the double that growing one by one would leave.
    if (kept + added > ids.capacity()) ids.reserve(kept + added + (kept + added) / 32);
    ids.resize(kept + added);
    size_t end = kept;  // the entries before it have not moved yet
    for (size_t j = added; j > 0; --j) {
        const uint32_t group = PendingGroup(recent_[j - 1]);
        const int32_t id = PendingId(recent_[j - 1]);
        // After the group's entries of lower or equal id: the place is never past end, as the
        // entries placed before were larger.
        const size_t from = std::min<size_t>(starts[group], end);
        const size_t to = std::min<size_t>(starts[group + 1], end);
        const auto place =
            static_cast<size_t>(std::upper_bound(at(from), at(to), id) - ids.begin());
        std::copy_backward(at(place), at(end), at(end + j));
        ids[place + j - 1] = id;
        end = place;
    }
    // Each group's start moves on by the recent entries of the groups before it.
    size_t before = 0;
    for (size_t g = 0; g <= groups; ++g) {
        while (before < recent_.size() && PendingGroup(recent_[before]) < g)
            ++before;
        starts[g] += static_cast<uint32_t>(before);
    }
    marked_ = 0;
    recent_.clear();

    // Fewer groups only once there are four times too many, so that a size that goes up and
    // down around a boundary does not regroup at every merge. More groups need the column's
    // hashes: without a column the groups stay as they are (and every query hands on its whole
    // group).
    const int bits = GroupBitsFor(ids.size());
    if (bits + 1 < main_.groupBits || (bits > main_.groupBits && !column_().empty())) Regroup(bits);
}

void 哈希值二分查找::Regroup(int bits) const {
    std::vector<int32_t>& ids = main_.ids;
    const std::vector<uint32_t>& old = main_.groupStart;
    const size_t groups = size_t{1} << bits;
    std::vector<uint32_t> starts(groups + 1, 0);
    if (bits < main_.groupBits) {
        // A coarser group is a run of finer ones, each in id order.
        const int shift = main_.groupBits - bits;
        for (size_t g = 0; g < groups; ++g)
            starts[g] = old[g << shift];
        starts[groups] = static_cast<uint32_t>(ids.size());
        for (size_t g = 0; g < groups; ++g)
            std::sort(ids.begin() + starts[g], ids.begin() + starts[g + 1]);
    } else {
        // A finer group needs the hash bits below the old group's: the column holds them. An
        // entry the column disagrees with stays below its old group all the same.
        const int shift = bits - main_.groupBits;
        const uint32_t low = (uint32_t{1} << shift) - 1;
        const std::span<const int32_t> column = column_();
        std::vector<Pending> group;  // (finer group, id)
        for (size_t g = 0; g + 1 < old.size(); ++g) {
            group.clear();
            for (size_t p = old[g]; p < old[g + 1]; ++p) {
                const auto id = static_cast<size_t>(ids[p]);
                const uint32_t finer = id < column.size() ? GroupIn(column[id], bits) & low : 0;
                group.push_back(PendingOf(static_cast<uint32_t>(g << shift) | finer, ids[p]));
            }
            std::sort(group.begin(), group.end());
            for (size_t q = 0; q < group.size(); ++q) {
                ids[old[g] + q] = PendingId(group[q]);
                ++starts[PendingGroup(group[q]) + 1];
            }
        }
        StartsFromCounts(starts);
    }
    main_.groupStart = std::move(starts);
    main_.groupBits = bits;
}

std::vector<int32_t> 哈希值二分查找::RecordIds() const {
    Merge();
    return main_.ids;
}

size_t 哈希值二分查找::BytesUsed() const {
    return main_.groupStart.capacity() * sizeof(uint32_t) + main_.ids.capacity() * sizeof(int32_t) +
           recent_.capacity() * sizeof(Pending);
}

}  // namespace tolvane
