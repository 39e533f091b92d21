#include "app/index/folder_match_cache.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/index/record_path.h"

namespace tolvane {
namespace {

constexpr size_t kSlots = 4096;  // direct-mapped by id: a miss only costs a recomputation
constexpr size_t kJoinedBytes =
    FolderMatchCache::kLongestNeedle + FolderMatchCache::kLongestPath + 1 + Needle::kReadBeyond;
// More steps than this to a root make a path longer than kLongestPath (each adds a byte at
// least), or a cycle.
constexpr size_t kLongestChain = FolderMatchCache::kLongestPath + 2;

static_assert(FolderMatchCache::kLongestPath + 48 <= kRecordPathEnd,
              "a path the cache serves always fits the path buffer");

size_t SlotOf(int32_t id) {
    return (static_cast<uint32_t>(id) * 2654435761u) >> 20 & (kSlots - 1);
}

bool HasHighByte(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    }
    return false;
}

}  // namespace

bool FolderMatchCache::Serves(const std::vector<const Needle*>& needles) {
    if (needles.size() > kMostNeedles) return false;
    for (const Needle* needle : needles) {
        if (needle->Size() > kLongestNeedle) return false;
    }
    return true;
}

FolderMatchCache::FolderMatchCache(const FileColumns& columns,
                                   const std::vector<const Needle*>& needles)
    : columns_(columns),
      needles_(needles),
      slots_(kSlots),
      tailOwner_(INT_MIN),
      record_(std::make_unique<char[]>(kJoinedBytes)),
      work_(std::make_unique<char[]>(kJoinedBytes)) {
    for (const Needle* needle : needles_)
        tailBytes_ = std::max(tailBytes_, needle->Size());
    allFound_ = needles_.size() >= 32 ? ~0u : (1u << needles_.size()) - 1;
}

FolderMatchCache::~FolderMatchCache() = default;

size_t FolderMatchCache::WriteTail(int32_t folder, const FolderState& state, char* out) const {
    if (folder == -1 || tailBytes_ == 0) return 0;
    // Written backwards from the end of a block of tailBytes_, then moved to the front.
    char block[kLongestNeedle];
    size_t free = tailBytes_;
    if (!state.slashEnd) block[--free] = '/';
    for (int32_t current = folder; free > 0;) {
        const char* name = columns_.Name(current);
        const size_t length = std::strlen(name);
        const size_t take = std::min(length, free);
        free -= take;
        std::memcpy(block + free, name + length - take, take);
        const int32_t parent = columns_.Parent(current);
        if (parent == -1 || free == 0) break;
        // The separator after the parent's name, as the path builder puts it.
        const char* parentName = columns_.Name(parent);
        const size_t parentLength = std::strlen(parentName);
        if (parentLength == 0 || parentName[parentLength - 1] != '/') block[--free] = '/';
        current = parent;
    }
    const size_t written = tailBytes_ - free;
    std::memcpy(out, block + free, written);
    return written;
}

uint32_t FolderMatchCache::FoundIn(const char* joined, size_t tailLength, uint32_t skip) const {
    uint32_t found = 0;
    for (size_t k = 0; k < needles_.size(); ++k) {
        if ((skip >> k) & 1) continue;
        const Needle& needle = *needles_[k];
        const size_t before = std::min(tailLength, needle.Size());
        if (needle.FoundIn(joined + tailLength - before)) found |= 1u << k;
    }
    return found;
}

FolderMatchCache::FolderState FolderMatchCache::ChildState(const FolderState& parent,
                                                           int32_t parentId, int32_t child) {
    FolderState state;
    if (!parent.whole) return state;
    const char* name = columns_.Name(child);
    const size_t length = std::strlen(name);
    const size_t separator = parent.slashEnd ? 0 : 1;
    if (parent.length + separator + length > kLongestPath) return state;
    state.whole = true;
    state.length = static_cast<uint32_t>(parent.length + separator + length);
    state.high = parent.high || HasHighByte(name, length);
    state.slashEnd = length > 0 && name[length - 1] == '/';
    state.found = parent.found;
    if (state.found != allFound_) {
        const size_t tail = WriteTail(parentId, parent, work_.get());
        std::memcpy(work_.get() + tail, name, length + 1);
        state.found |= FoundIn(work_.get(), tail, state.found);
    }
    return state;
}

FolderMatchCache::FolderState FolderMatchCache::StateOf(int32_t folder) {
    Slot& hit = slots_[SlotOf(folder)];
    if (hit.id == folder) return hit.state;
    // Climbs to a folder whose entry is known (or a root), then makes the entries on the way
    // back down.
    chain_.clear();
    FolderState above;
    int32_t aboveId = -1;
    for (int32_t current = folder;;) {
        chain_.push_back(current);
        if (chain_.size() > kLongestChain || !columns_.IsLive(current) ||
            columns_.Name(current) == nullptr) {
            above.whole = false;  // everything on the chain is left to the path builder
            break;
        }
        const int32_t parent = columns_.Parent(current);
        if (parent == -1) {
            above.whole = true;  // the empty path above a root, with no separator after it
            above.slashEnd = true;
            break;
        }
        if (parent < 0 || parent >= columns_.slotCount) {
            above.whole = false;
            break;
        }
        const Slot& known = slots_[SlotOf(parent)];
        if (known.id == parent) {
            above = known.state;
            aboveId = parent;
            break;
        }
        current = parent;
    }
    for (size_t i = chain_.size(); i-- > 0;) {
        const int32_t id = chain_[i];
        const FolderState state = ChildState(above, aboveId, id);
        Slot& slot = slots_[SlotOf(id)];
        slot.id = id;
        slot.state = state;
        above = state;
        aboveId = id;
    }
    return above;
}

bool FolderMatchCache::Begin(int32_t id) {
    const char* name = columns_.Name(id);
    if (name == nullptr) return false;
    const int32_t parent = columns_.Parent(id);
    FolderState above;
    if (parent == -1) {
        above.whole = true;
        above.slashEnd = true;
    } else if (parent < 0 || parent >= columns_.slotCount) {
        return false;
    } else {
        above = StateOf(parent);
        if (!above.whole) return false;
    }
    const size_t length = std::strlen(name);
    if (above.length + (above.slashEnd ? 0 : 1) + length > kLongestPath) return false;
    id_ = id;
    parentId_ = parent;
    parent_ = above;
    name_ = name;
    nameLength_ = length;
    text_ = nullptr;
    return true;
}

bool FolderMatchCache::Contains(int32_t index, const Needle& needle, bool* nonAscii) {
    if ((parent_.found >> index) & 1) return true;
    if (joinedId_ != id_) {
        if (tailOwner_ != parentId_) {
            tailLength_ = WriteTail(parentId_, parent_, record_.get());
            tailOwner_ = parentId_;
        }
        std::memcpy(record_.get() + tailLength_, name_, nameLength_ + 1);
        joinedId_ = id_;
    }
    const size_t before = std::min(tailLength_, needle.Size());
    const bool found = needle.FoundIn(record_.get() + tailLength_ - before, nonAscii);
    if (!found && nonAscii != nullptr) *nonAscii = *nonAscii || parent_.high;
    return found;
}

const char* FolderMatchCache::Text() {
    if (text_ == nullptr) {
        if (!path_) path_ = std::make_unique<char[]>(kRecordPathBufferSize);
        BrokenRecordChain unused;  // the chain is whole: Begin made sure of it
        text_ = BuildRecordPath(columns_, id_, path_.get(), unused);
    }
    return text_;
}

}  // namespace tolvane
