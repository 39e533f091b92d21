#include "app/index/live/folder_children.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "app/index/table/file_table.h"

namespace tolvane {

namespace {

using ParentLink = std::pair<int32_t, int32_t>;  // (parent, id)

size_t WordsFor(int32_t bits) {
    return (static_cast<size_t>(bits) + 63) / 64;
}

}  // namespace

void FolderChildren::Clear() {
    filled_ = false;
    slots_ = 0;
    hasKids_ = {};
    rankBefore_ = {};
    start_ = {};
    kids_ = {};
    live_ = {};
    packedGone_ = 0;
    waiting_ = {};
}

template <typename ForEach>
void FolderChildren::Pack(const ForEach& forEach) {
    const size_t words = WordsFor(slots_);
    // First pass: how many children each slot has; then each count becomes the place where its
    // slot's children start.
    std::vector<uint32_t> place(static_cast<size_t>(slots_), 0);
    forEach([&](int32_t parent, int32_t) { ++place[static_cast<size_t>(parent)]; });
    std::vector<uint64_t> hasKids(words, 0);
    std::vector<uint32_t> rankBefore(words, 0);
    std::vector<uint32_t> start;
    uint32_t total = 0;
    uint32_t marked = 0;
    for (size_t p = 0; p < place.size(); ++p) {
        if ((p & 63) == 0) rankBefore[p >> 6] = marked;
        const uint32_t count = place[p];
        if (count == 0) continue;
        hasKids[p >> 6] |= uint64_t{1} << (p & 63);
        start.push_back(total);
        ++marked;
        place[p] = total;
        total += count;
    }
    start.push_back(total);
    std::vector<int32_t> kids(total);
    std::vector<uint64_t> live(words, 0);
    forEach([&](int32_t parent, int32_t id) {
        kids[place[static_cast<size_t>(parent)]++] = id;
        live[static_cast<size_t>(id) >> 6] |= uint64_t{1} << (id & 63);
    });
    hasKids_ = std::move(hasKids);
    rankBefore_ = std::move(rankBefore);
    start_ = std::move(start);
    kids_ = std::move(kids);
    live_ = std::move(live);
    packedGone_ = 0;
    waiting_ = {};
}

void FolderChildren::Fill(const FileColumns& columns) {
    Clear();
    filled_ = true;
    slots_ = columns.slotCount;
    const int32_t slots = columns.slotCount;
    // In slot order, so that each slot's children start in slot order.
    Pack([&columns, slots](const auto& emit) {
        for (int32_t id = 0; id < slots; ++id) {
            if (!columns.IsLive(id)) continue;
            const int32_t parent = columns.Parent(id);
            if (parent >= 0 && parent < slots) emit(parent, id);
        }
    });
}

void FolderChildren::PackedRange(int32_t parent, uint32_t& begin, uint32_t& end) const {
    begin = end = 0;
    const size_t word = static_cast<size_t>(parent) >> 6;
    if (parent < 0 || word >= hasKids_.size()) return;
    const uint64_t bit = uint64_t{1} << (parent & 63);
    if ((hasKids_[word] & bit) == 0) return;
    const uint32_t rank =
        rankBefore_[word] + static_cast<uint32_t>(std::popcount(hasKids_[word] & (bit - 1)));
    begin = start_[rank];
    end = start_[rank + 1];
}

void FolderChildren::PackWhenDue() {
    if (waiting_.size() < mergeAfter_ &&
        (packedGone_ < mergeAfter_ || packedGone_ < kids_.size() / 4))
        return;
    Pack([this](const auto& emit) {
        const size_t words = hasKids_.size();
        uint32_t rank = 0;
        for (size_t w = 0; w < words; ++w) {
            for (uint64_t bits = hasKids_[w]; bits != 0; bits &= bits - 1, ++rank) {
                const int32_t parent = static_cast<int32_t>(w * 64) + std::countr_zero(bits);
                for (uint32_t k = start_[rank]; k < start_[rank + 1]; ++k)
                    if (PackedLive(kids_[k])) emit(parent, kids_[k]);
            }
        }
        for (const auto& [id, parent] : waiting_)
            emit(parent, id);
    });
}

void FolderChildren::Link(int32_t id, int32_t parent, int32_t slots) {
    if (!filled_ || id < 0) return;
    Unlink(id);
    if (parent < 0 || parent >= slots) return;
    slots_ = std::max({slots_, slots, id + 1});
    waiting_[id] = parent;
    PackWhenDue();
}

void FolderChildren::Unlink(int32_t id) {
    if (!filled_ || id < 0) return;
    if (PackedLive(id)) {
        live_[static_cast<size_t>(id) >> 6] &= ~(uint64_t{1} << (id & 63));
        ++packedGone_;
        PackWhenDue();
        return;
    }
    waiting_.erase(id);
}

void FolderChildren::CollectBelow(int32_t id, std::vector<int32_t>& ids) const {
    if (!filled_ || id < 0) return;
    // The waiting links, by parent, for this collect.
    std::vector<ParentLink> waiting;
    waiting.reserve(waiting_.size());
    for (const auto& [child, parent] : waiting_)
        waiting.emplace_back(parent, child);
    std::sort(waiting.begin(), waiting.end());
    const auto waitingOf = [&waiting](int32_t parent) {
        return std::equal_range(waiting.begin(), waiting.end(), ParentLink{parent, 0},
                                [](const ParentLink& a, const ParentLink& b) {
                                    return a.first < b.first;
                                });
    };
    const auto hasChildren = [&](int32_t record) {
        uint32_t begin = 0;
        uint32_t end = 0;
        PackedRange(record, begin, end);
        if (begin != end) return true;
        const auto [from, to] = waitingOf(record);
        return from != to;
    };

    const size_t from = ids.size();
    // Each record is in one list only, so a walk down the lists meets each record once; only a
    // chain that leads back to id could bring the walk round again.
    std::vector<int32_t> pending{id};
    const auto visit = [&](int32_t child) {
        ++visited_;
        if (child == id) return;
        ids.push_back(child);
        if (hasChildren(child)) pending.push_back(child);
    };
    while (!pending.empty()) {
        const int32_t folder = pending.back();
        pending.pop_back();
        uint32_t begin = 0;
        uint32_t end = 0;
        PackedRange(folder, begin, end);
        for (uint32_t k = begin; k < end; ++k)
            if (PackedLive(kids_[k])) visit(kids_[k]);
        const auto [first, last] = waitingOf(folder);
        for (auto link = first; link != last; ++link)
            visit(link->second);
    }
    std::sort(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.end());
}

size_t FolderChildren::BytesUsed() const {
    // A node of the waiting map: the pair, the next pointer, the cached hash and the bucket.
    constexpr size_t kWaitingNode = 32;
    return hasKids_.capacity() * sizeof(uint64_t) + rankBefore_.capacity() * sizeof(uint32_t) +
           start_.capacity() * sizeof(uint32_t) + kids_.capacity() * sizeof(int32_t) +
           live_.capacity() * sizeof(uint64_t) + waiting_.size() * kWaitingNode;
}

}  // namespace tolvane
