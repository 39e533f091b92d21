#include "app/index/live/folder_children.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <span>
#include <stdexcept>
#include <utility>

#include "app/index/live/folder_children_runs.h"
#include "app/index/table/file_table.h"

namespace tolvane {

namespace {

using ParentLink = std::pair<int32_t, int32_t>;  // (parent, id)

size_t WordsFor(int32_t bits) {
    return (static_cast<size_t>(bits) + 63) / 64;
}

// The bytes of the slots with children among 64 are the offsets, from where those bytes start,
// of the runs of each slot but the first, all of one width, then the slots' runs in slot order.
// The width is the least that holds the whole size, so that the size alone gives it.
size_t OffsetWidth(uint64_t blockBytes) {
    return blockBytes < 0x100 ? 1 : blockBytes < 0x10000 ? 2 : 4;
}

// The bytes of the 64 slots' part when `folders` of them have runs of runBytes in all.
uint64_t BlockBytes(int folders, uint64_t runBytes) {
    const uint64_t offsets = folders > 1 ? static_cast<uint64_t>(folders - 1) : 0;
    for (const uint64_t width : {1, 2}) {
        if (OffsetWidth(offsets * width + runBytes) == width) return offsets * width + runBytes;
    }
    return offsets * 4 + runBytes;
}

void PutOffset(uint8_t* out, size_t width, uint32_t offset) {
    for (size_t b = 0; b < width; ++b)
        out[b] = static_cast<uint8_t>(offset >> (8 * b));
}

uint32_t GetOffset(const uint8_t* in, size_t width) {
    uint32_t offset = 0;
    for (size_t b = 0; b < width; ++b)
        offset |= static_cast<uint32_t>(in[b]) << (8 * b);
    return offset;
}

// Sorts ids[from..] ascending. Many ids close together (a big folder's subtree) are put in order
// through a bitmap of their range, in a time that grows with their count, not as n log n; a
// repeated id (none come from a collect) leaves it to the plain sort.
void SortIds(std::vector<int32_t>& ids, size_t from) {
    const auto begin = ids.begin() + static_cast<std::ptrdiff_t>(from);
    const size_t count = ids.size() - from;
    if (count >= 1024) {
        const auto [low, high] = std::minmax_element(begin, ids.end());
        const int32_t base = *low & ~63;
        const size_t words = (static_cast<size_t>(*high - base) >> 6) + 1;
        if (words <= count) {
            std::vector<uint64_t> bits(words, 0);
            bool repeated = false;
            for (auto id = begin; id != ids.end(); ++id) {
                const size_t offset = static_cast<size_t>(*id - base);
                const uint64_t bit = uint64_t{1} << (offset & 63);
                repeated |= (bits[offset >> 6] & bit) != 0;
                bits[offset >> 6] |= bit;
            }
            if (!repeated) {
                auto out = begin;
                for (size_t w = 0; w < words; ++w) {
                    for (uint64_t word = bits[w]; word != 0; word &= word - 1)
                        *out++ = base + static_cast<int32_t>(w * 64) + std::countr_zero(word);
                }
                return;
            }
        }
    }
    std::sort(begin, ids.end());
}

}  // namespace

void FolderChildren::Clear() {
    filled_ = false;
    slots_ = 0;
    hasKids_ = {};
    blockStart_ = {};
    kids_ = {};
    live_ = {};
    packedLinks_ = 0;
    packedGone_ = 0;
    waiting_ = {};
}

template <typename ForEach>
void FolderChildren::Pack(const ForEach& forEach) {
    const size_t words = WordsFor(slots_);
    // The links as ids grouped by parent, in one array: first how many children each slot has,
    // then each count becomes where its slot's ids start, and after the second pass where they
    // end (the next slot's start).
    std::vector<uint32_t> place(static_cast<size_t>(slots_), 0);
    forEach([&](int32_t parent, int32_t) { ++place[static_cast<size_t>(parent)]; });
    uint32_t total = 0;
    for (uint32_t& count : place)
        total += std::exchange(count, total);
    std::vector<int32_t> ids(total);
    std::vector<uint64_t> live(words, 0);
    forEach([&](int32_t parent, int32_t id) {
        ids[place[static_cast<size_t>(parent)]++] = id;
        live[static_cast<size_t>(id) >> 6] |= uint64_t{1} << (id & 63);
    });
    const auto childrenOf = [&](size_t p) {
        const uint32_t begin = p == 0 ? 0 : place[p - 1];
        return std::span<int32_t>(ids.data() + begin, place[p] - begin);
    };
    // Each slot's ids ascending (links that waited come after the packed ones), and the bytes of
    // their runs; then the bytes of each 64 slots: their offsets and their slots' runs.
    std::vector<uint64_t> hasKids(words, 0);
    std::vector<uint32_t> sizes;  // of the slots with children, in slot order
    uint64_t bytes = 0;
    for (size_t w = 0, p = 0; w < words; ++w) {
        uint64_t runBytes = 0;
        for (const size_t end = std::min(p + 64, place.size()); p < end; ++p) {
            const std::span<int32_t> children = childrenOf(p);
            if (children.empty()) continue;
            if (!std::is_sorted(children.begin(), children.end()))
                std::sort(children.begin(), children.end());
            hasKids[w] |= uint64_t{1} << (p & 63);
            sizes.push_back(static_cast<uint32_t>(
                folder_runs::Pack(static_cast<int32_t>(p), children, nullptr)));
            runBytes += sizes.back();
        }
        bytes += BlockBytes(std::popcount(hasKids[w]), runBytes);
    }
    // Beyond any table that fits in memory (a run takes at most 5 + 5 bytes).
    if (bytes > UINT32_MAX) throw std::length_error("FolderChildren: over 4 GiB of children");
    std::vector<uint32_t> blockStart(words + 1, 0);
    std::vector<uint8_t> kids(static_cast<size_t>(bytes));
    uint8_t* out = kids.data();
    auto size = sizes.cbegin();
    for (size_t w = 0; w < words; ++w) {
        blockStart[w] = static_cast<uint32_t>(out - kids.data());
        const int folders = std::popcount(hasKids[w]);
        if (folders == 0) continue;
        uint8_t* const block = out;
        const size_t width =
            OffsetWidth(BlockBytes(folders, std::accumulate(size, size + folders, uint64_t{0})));
        out += static_cast<size_t>(folders - 1) * width;
        size_t k = 0;
        for (uint64_t bits = hasKids[w]; bits != 0; bits &= bits - 1, ++size, ++k) {
            const size_t p = w * 64 + static_cast<size_t>(std::countr_zero(bits));
            if (k > 0) PutOffset(block + (k - 1) * width, width, static_cast<uint32_t>(out - block));
            out += folder_runs::Pack(static_cast<int32_t>(p), childrenOf(p), out);
        }
    }
    blockStart[words] = static_cast<uint32_t>(out - kids.data());
    hasKids_ = std::move(hasKids);
    blockStart_ = std::move(blockStart);
    kids_ = std::move(kids);
    live_ = std::move(live);
    packedLinks_ = total;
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

template <typename Visit>
void FolderChildren::ForEachPacked(int32_t parent, const Visit& visit) const {
    if (!HasPacked(parent)) return;
    const size_t word = static_cast<size_t>(parent) >> 6;
    const uint64_t marks = hasKids_[word];
    const uint64_t bit = uint64_t{1} << (parent & 63);
    const size_t k = static_cast<size_t>(std::popcount(marks & (bit - 1)));  // slots before it
    const bool last = (marks & ~(bit | (bit - 1))) == 0;
    const uint8_t* const block = kids_.data() + blockStart_[word];
    const uint32_t blockBytes = blockStart_[word + 1] - blockStart_[word];
    const size_t width = OffsetWidth(blockBytes);
    // The first slot's runs follow the offsets: as many as there are slots after the first.
    const size_t begin =
        k == 0 ? (static_cast<size_t>(std::popcount(marks)) - 1) * width
               : GetOffset(block + (k - 1) * width, width);
    const size_t end = last ? blockBytes : GetOffset(block + k * width, width);
    folder_runs::Unpack(parent, block + begin, block + end, visit);
}

void FolderChildren::PackWhenDue() {
    if (!filled_) return;
    if (waiting_.size() < mergeAfter_ &&
        (packedGone_ < mergeAfter_ || packedGone_ < packedLinks_ / 4))
        return;
    Pack([this](const auto& emit) {
        for (size_t w = 0; w < hasKids_.size(); ++w) {
            for (uint64_t bits = hasKids_[w]; bits != 0; bits &= bits - 1) {
                const int32_t parent = static_cast<int32_t>(w * 64) + std::countr_zero(bits);
                ForEachPacked(parent, [&](int32_t id) {
                    if (PackedLive(id)) emit(parent, id);
                });
            }
        }
        for (const auto& [id, parent] : waiting_)
            emit(parent, id);
    });
}

void FolderChildren::Link(int32_t id, int32_t parent, int32_t slots) {
    if (!filled_ || id < 0) return;
    LinkHeld(id, parent, slots);
}

void FolderChildren::LinkAll(const std::vector<std::pair<int32_t, int32_t>>& links,
                             int32_t slots) {
    if (!filled_) return;
    for (const auto& [id, parent] : links) {
        if (id >= 0) LinkHeld(id, parent, slots);
    }
}

void FolderChildren::LinkHeld(int32_t id, int32_t parent, int32_t slots) {
    UnlinkHeld(id);
    if (parent < 0 || parent >= slots) return;
    slots_ = std::max({slots_, slots, id + 1});
    waiting_[id] = parent;
}

bool FolderChildren::UnlinkHeld(int32_t id) {
    if (PackedLive(id)) {
        live_[static_cast<size_t>(id) >> 6] &= ~(uint64_t{1} << (id & 63));
        ++packedGone_;
        return true;
    }
    waiting_.erase(id);
    return false;
}

void FolderChildren::Unlink(int32_t id) {
    if (!filled_ || id < 0) return;
    UnlinkHeld(id);
}

void FolderChildren::UnlinkAll(const std::vector<int32_t>& ids) {
    if (!filled_) return;
    for (const int32_t id : ids) {
        if (id >= 0) UnlinkHeld(id);
    }
}

void FolderChildren::CollectBelow(int32_t id, std::vector<int32_t>& ids) const {
    Collect(id, ids, true);
}

void FolderChildren::CollectChildren(int32_t id, std::vector<int32_t>& ids) const {
    Collect(id, ids, false);
}

void FolderChildren::Collect(int32_t id, std::vector<int32_t>& ids, bool deep) const {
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
        if (HasPacked(record)) return true;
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
        if (deep && hasChildren(child)) pending.push_back(child);
    };
    while (!pending.empty()) {
        const int32_t folder = pending.back();
        pending.pop_back();
        ForEachPacked(folder, [&](int32_t child) {
            if (PackedLive(child)) visit(child);
        });
        const auto [first, last] = waitingOf(folder);
        for (auto link = first; link != last; ++link)
            visit(link->second);
    }
    SortIds(ids, from);
}

size_t FolderChildren::BytesUsed() const {
    // A node of the waiting map: the pair, the next pointer, the cached hash and the bucket.
    constexpr size_t kWaitingNode = 32;
    return hasKids_.capacity() * sizeof(uint64_t) + blockStart_.capacity() * sizeof(uint32_t) +
           kids_.capacity() + live_.capacity() * sizeof(uint64_t) +
           waiting_.size() * kWaitingNode;
}

}  // namespace tolvane
