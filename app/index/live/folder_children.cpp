#include "app/index/live/folder_children.h"

#include <algorithm>
#include <array>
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

// Appends the bytes of the 64 slots of word w to out: childrenOf(p) gives the children of slot
// p, ascending, each once. Returns which of the slots have children.
template <typename ChildrenOf>
uint64_t PutBlock(size_t w, int32_t slots, const ChildrenOf& childrenOf, std::vector<uint8_t>& out) {
    std::array<uint32_t, 64> sizes{};
    uint64_t marks = 0;
    uint64_t runBytes = 0;
    const size_t first = w * 64;
    const size_t end = std::min(first + 64, static_cast<size_t>(slots));
    for (size_t p = first; p < end; ++p) {
        const std::span<const int32_t> children = childrenOf(p);
        if (children.empty()) continue;
        marks |= uint64_t{1} << (p & 63);
        sizes[p & 63] =
            static_cast<uint32_t>(folder_runs::Pack(static_cast<int32_t>(p), children, nullptr));
        runBytes += sizes[p & 63];
    }
    const int folders = std::popcount(marks);
    if (folders == 0) return 0;
    const uint64_t blockBytes = BlockBytes(folders, runBytes);
    // Beyond any table that fits in memory (a run takes at most 5 + 5 bytes).
    if (out.size() + blockBytes > UINT32_MAX)
        throw std::length_error("FolderChildren: over 4 GiB of children in a page");
    const size_t width = OffsetWidth(blockBytes);
    const size_t blockAt = out.size();
    out.resize(blockAt + static_cast<size_t>(blockBytes));
    uint8_t* const block = out.data() + blockAt;
    uint8_t* put = block + static_cast<size_t>(folders - 1) * width;
    size_t k = 0;
    for (uint64_t bits = marks; bits != 0; bits &= bits - 1, ++k) {
        const size_t p = first + static_cast<size_t>(std::countr_zero(bits));
        if (k > 0) PutOffset(block + (k - 1) * width, width, static_cast<uint32_t>(put - block));
        put += folder_runs::Pack(static_cast<int32_t>(p), childrenOf(p), put);
    }
    return marks;
}

}  // namespace

void FolderChildren::Clear() {
    filled_ = false;
    slots_ = 0;
    hasKids_ = {};
    blockStart_ = {};
    pages_ = {};
    packed_ = {};
    packedLinks_ = 0;
    packedGone_ = 0;
    waiting_ = {};
}

void FolderChildren::Grow() {
    const size_t words = WordsFor(slots_);
    if (hasKids_.size() >= words) return;
    // The new words start empty, at the end of their page's bytes.
    const size_t oldWords = hasKids_.size();
    if (words > hasKids_.capacity() && oldWords > 0) {
        // A little room at a time: doubling would keep up to twice the arrays for good.
        const size_t room = words + words / 32;
        hasKids_.reserve(room);
        blockStart_.reserve(room);
        packed_.reserve(room);
    }
    hasKids_.resize(words, 0);
    blockStart_.resize(words, 0);
    pages_.resize((words + kPageWords - 1) / kPageWords);
    packed_.resize(words, 0);
    for (size_t w = oldWords; w < words; ++w)
        blockStart_[w] = static_cast<uint32_t>(pages_[w / kPageWords].size());
}

void FolderChildren::Fill(const FileColumns& columns) {
    Clear();
    filled_ = true;
    slots_ = std::max(columns.slotCount, 0);
    Grow();
    const int32_t slots = slots_;
    // The links as ids grouped by parent, in one array, in slot order within each parent: first
    // how many children each slot has, then each count becomes where its slot's ids start, and
    // after the second pass where they end (the next slot's start).
    std::vector<uint32_t> place(static_cast<size_t>(slots), 0);
    for (int32_t id = 0; id < slots; ++id) {
        if (!columns.IsLive(id)) continue;
        const int32_t parent = columns.Parent(id);
        if (parent >= 0 && parent < slots) ++place[static_cast<size_t>(parent)];
    }
    uint32_t total = 0;
    for (uint32_t& count : place)
        total += std::exchange(count, total);
    std::vector<int32_t> ids(total);
    for (int32_t id = 0; id < slots; ++id) {
        if (!columns.IsLive(id)) continue;
        const int32_t parent = columns.Parent(id);
        if (parent < 0 || parent >= slots) continue;
        ids[place[static_cast<size_t>(parent)]++] = id;
        packed_[static_cast<size_t>(id) >> 6] |= uint64_t{1} << (id & 63);
    }
    const auto childrenOf = [&](size_t p) {
        const uint32_t begin = p == 0 ? 0 : place[p - 1];
        return std::span<const int32_t>(ids.data() + begin, place[p] - begin);
    };
    std::vector<uint8_t> bytes;
    for (size_t q = 0; q < pages_.size(); ++q) {
        bytes.clear();
        for (size_t w = q * kPageWords; w < std::min((q + 1) * kPageWords, hasKids_.size()); ++w) {
            blockStart_[w] = static_cast<uint32_t>(bytes.size());
            hasKids_[w] = PutBlock(w, slots, childrenOf, bytes);
        }
        pages_[q].assign(bytes.begin(), bytes.end());  // no room beyond its bytes
    }
    packedLinks_ = total;
}

std::pair<const uint8_t*, size_t> FolderChildren::Block(size_t word) const {
    const std::vector<uint8_t>& page = pages_[word / kPageWords];
    const size_t begin = blockStart_[word];
    const size_t end = (word + 1) % kPageWords != 0 && word + 1 < blockStart_.size()
                           ? blockStart_[word + 1]
                           : page.size();
    return {page.data() + begin, end - begin};
}

template <typename Visit>
void FolderChildren::ForEachPacked(int32_t parent, const Visit& visit) const {
    if (!HasPacked(parent)) return;
    const size_t word = static_cast<size_t>(parent) >> 6;
    const uint64_t marks = hasKids_[word];
    const uint64_t bit = uint64_t{1} << (parent & 63);
    const size_t k = static_cast<size_t>(std::popcount(marks & (bit - 1)));  // slots before it
    const bool last = (marks & ~(bit | (bit - 1))) == 0;
    const auto [block, blockBytes] = Block(word);
    const size_t width = OffsetWidth(blockBytes);
    // The first slot's runs follow the offsets: as many as there are slots after the first.
    const size_t begin =
        k == 0 ? (static_cast<size_t>(std::popcount(marks)) - 1) * width
               : GetOffset(block + (k - 1) * width, width);
    const size_t end = last ? blockBytes : GetOffset(block + k * width, width);
    folder_runs::Unpack(parent, block + begin, block + end, visit);
}

bool FolderChildren::PackedUnder(int32_t parent, int32_t id) const {
    bool found = false;
    ForEachPacked(parent, [&found, id](int32_t child) { found |= child == id; });
    return found;
}

bool FolderChildren::PackDue() const {
    return filled_ && (waiting_.size() >= mergeAfter_ ||
                       (packedGone_ >= mergeAfter_ && packedGone_ >= packedLinks_ / 4));
}

void FolderChildren::PackWhenDue(const FileColumns& columns) {
    if (!PackDue()) return;
    PackPages(columns, packedGone_ >= mergeAfter_ && packedGone_ >= packedLinks_ / 4);
}

void FolderChildren::PackPages(const FileColumns& columns, bool all) {
    Grow();
    // The waiting links by parent, then id.
    std::vector<ParentLink> waiting;
    waiting.reserve(waiting_.size());
    for (const auto& [id, parent] : waiting_)
        waiting.emplace_back(parent, id);
    std::sort(waiting.begin(), waiting.end());
    if (all) std::fill(packed_.begin(), packed_.end(), 0);

    // Each slot's children of the word being packed: ids[bounds[p & 63] .. bounds[(p & 63) + 1]).
    std::vector<int32_t> ids;
    std::array<uint32_t, 65> bounds{};
    const auto childrenOf = [&](size_t p) {
        return std::span<const int32_t>(ids.data() + bounds[p & 63],
                                        bounds[(p & 63) + 1] - bounds[p & 63]);
    };
    std::vector<uint8_t> bytes;
    auto link = waiting.cbegin();
    size_t links = 0;
    for (size_t q = 0; q < pages_.size(); ++q) {
        const size_t firstWord = q * kPageWords;
        const size_t endWord = std::min(firstWord + kPageWords, hasKids_.size());
        const int32_t pageEnd = static_cast<int32_t>(endWord * 64);
        if (!all && (link == waiting.cend() || link->first >= pageEnd)) continue;
        bytes.clear();
        for (size_t w = firstWord; w < endWord; ++w) {
            const int32_t wordEnd = static_cast<int32_t>((w + 1) * 64);
            const bool gains = link != waiting.cend() && link->first < wordEnd;
            if (!all && !gains) {
                // Nothing changes here: the bytes as they are.
                const auto [block, blockBytes] = Block(w);
                const size_t at = bytes.size();
                bytes.insert(bytes.end(), block, block + blockBytes);
                blockStart_[w] = static_cast<uint32_t>(at);
                continue;
            }
            // The links that still hold, with the waiting ones.
            ids.clear();
            size_t before = 0;
            size_t held = 0;
            for (size_t k = 0; k < 64; ++k) {
                const int32_t p = static_cast<int32_t>(w * 64 + k);
                bounds[k] = static_cast<uint32_t>(ids.size());
                ForEachPacked(p, [&](int32_t id) {
                    ++before;
                    if (columns.IsLive(id) && columns.Parent(id) == p) ids.push_back(id);
                });
                held += ids.size() - bounds[k];
                bool added = false;
                for (; link != waiting.cend() && link->first == p; ++link) {
                    ids.push_back(link->second);
                    added = true;
                }
                if (added) {
                    std::sort(ids.begin() + static_cast<std::ptrdiff_t>(bounds[k]), ids.end());
                    ids.erase(std::unique(ids.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                                          ids.end()),
                              ids.end());
                }
            }
            bounds[64] = static_cast<uint32_t>(ids.size());
            for (const int32_t id : ids)
                packed_[static_cast<size_t>(id) >> 6] |= uint64_t{1} << (id & 63);
            packedLinks_ = packedLinks_ - before + ids.size();
            packedGone_ -= std::min(packedGone_, before - held);
            links += ids.size();
            blockStart_[w] = static_cast<uint32_t>(bytes.size());
            hasKids_[w] = PutBlock(w, slots_, childrenOf, bytes);
        }
        pages_[q].assign(bytes.begin(), bytes.end());  // no room beyond its bytes
        ++pagesPacked_;
    }
    if (all) {
        packedLinks_ = links;
        packedGone_ = 0;
    }
    waiting_ = {};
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
    waiting_.erase(id);
    const bool mayBePacked = MayBePacked(id);
    if (parent < 0 || parent >= slots) {
        if (mayBePacked) ++packedGone_;
        return;
    }
    slots_ = std::max({slots_, slots, id + 1});
    // A record that keeps its parent (a rename in its folder, a new size or time) keeps its link.
    if (mayBePacked && PackedUnder(parent, id)) return;
    if (mayBePacked) ++packedGone_;
    waiting_[id] = parent;
}

void FolderChildren::UnlinkHeld(int32_t id) {
    waiting_.erase(id);
    if (MayBePacked(id)) ++packedGone_;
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

void FolderChildren::CollectBelow(int32_t id, const FileColumns& columns,
                                  std::vector<int32_t>& ids) const {
    Collect(id, columns, ids, true);
}

void FolderChildren::CollectChildren(int32_t id, const FileColumns& columns,
                                     std::vector<int32_t>& ids) const {
    Collect(id, columns, ids, false);
}

void FolderChildren::Collect(int32_t id, const FileColumns& columns, std::vector<int32_t>& ids,
                             bool deep) const {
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
        // A packed link holds while its record is live and names that folder still. A record
        // waits only for a parent it is not packed under, so it is met once.
        ForEachPacked(folder, [&](int32_t child) {
            if (columns.IsLive(child) && columns.Parent(child) == folder) visit(child);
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
    size_t pages = pages_.capacity() * sizeof(std::vector<uint8_t>);
    for (const std::vector<uint8_t>& page : pages_)
        pages += page.capacity();
    return hasKids_.capacity() * sizeof(uint64_t) + blockStart_.capacity() * sizeof(uint32_t) +
           pages + packed_.capacity() * sizeof(uint64_t) + waiting_.size() * kWaitingNode;
}

}  // namespace tolvane
