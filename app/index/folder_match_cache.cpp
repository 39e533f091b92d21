#include "app/index/folder_match_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/text_codec.h"
#include "util/letter_mask.h"

#include "app/index/record_path.h"

namespace tolvane {
namespace {

constexpr size_t kSlots = 8192;  // direct-mapped by id: a miss only costs a recomputation
// More steps than this to a root make a path longer than kLongestPath (each adds a byte at
// least), or a cycle.
constexpr size_t kLongestChain = FolderMatchCache::kLongestPath + 2;

static_assert(FolderMatchCache::kLongestPath + 48 <= kRecordPathEnd,
              "a path the cache serves always fits the path buffer");
static_assert(FolderMatchCache::kLongestNeedle <= 64, "splits are kept in 64 bits");

size_t SlotOf(int32_t id) {
    return static_cast<uint32_t>(id) & (kSlots - 1);
}

constexpr uint16_t kFarAway = 1024;  // highDistance of a path without a byte of 0x80 or more

// What the wild-term answers need to know of a name.
struct NameFacts {
    bool clean = true;         // it splits into whole characters of its own (see FolderState)
    bool high = false;         // it holds a byte of 0x80 or more
    size_t afterLastHigh = 0;  // bytes after the last such byte
};

// Characters are split as the wildcard and pinyin matcher splits UTF-8: the first byte tells the
// length.
NameFacts LookAtName(const char* name, size_t length) {
    NameFacts facts;
    size_t i = 0;
    // Most names are ASCII: their bytes are passed over eight at a time.
    for (uint64_t word; i + 8 <= length; i += 8) {
        std::memcpy(&word, name + i, 8);
        if ((word & 0x8080808080808080u) != 0) break;
    }
    while (i < length) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        facts.high = true;
        const size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
        for (size_t j = 1; j < n; ++j) {
            if (i + j >= length || static_cast<unsigned char>(name[i + j]) < 0x80)
                facts.clean = false;
        }
        i += n;
        facts.afterLastHigh = i < length ? length - i : 0;
    }
    return facts;
}

}  // namespace

// The state above a root: the empty path, with no separator after it.
FolderMatchCache::FolderState FolderMatchCache::EmptyPath() {
    FolderState state;
    state.whole = true;
    state.slashEnd = true;
    state.clean = true;
    state.highDistance = kFarAway;
    return state;
}

bool FolderMatchCache::Serves(const ScanMatcher& matcher) {
    const std::vector<const Needle*>& needles = matcher.Needles();
    if (needles.size() > kMostNeedles || matcher.WildTerms().size() > 32) return false;
    for (const Needle* needle : needles) {
        if (needle->Size() > kLongestNeedle) return false;
    }
    return true;
}

struct FolderMatchCache::SlotStore {
    std::vector<Slot> slots = std::vector<Slot>(kSlots);
    uint32_t generation = 0;
};

FolderMatchCache::FolderMatchCache(const FileColumns& columns, const ScanMatcher& matcher)
    : columns_(columns), matcher_(matcher), needles_(matcher.Needles()) {
    thread_local SlotStore store;
    if (++store.generation == 0) {
        // Once in four billion caches: slots of an old generation could pass for new ones.
        std::fill(store.slots.begin(), store.slots.end(), Slot());
        store.generation = 1;
    }
    slots_ = store.slots.data();
    generation_ = store.generation;
    for (size_t k = 0; k < needles_.size(); ++k) {
        const std::string_view bytes = needles_[k]->Bytes();
        // A name that holds the needle holds its letters and digits, and the letters of the
        // readings of its Chinese characters: its mask has every one of these bits.
        needleMasks_[k] =
            ComputeLetterMask(Utf8ToUtf16Lossless(bytes)) & (kMaskLetterBits | kMaskDigit);
        for (size_t j = 1; j <= bytes.size(); ++j) {
            if (bytes[j - 1] != '/') continue;
            slashSplits_[k] |= uint64_t{1} << (j - 1);
            tailBytes_ = std::max(tailBytes_, j);
        }
    }
    allFound_ = needles_.size() >= 32 ? ~0u : (1u << needles_.size()) - 1;
    maskBitsAsked_ = matcher.MaskBitsAsked();
}

FolderMatchCache::~FolderMatchCache() = default;

void FolderMatchCache::FindSplits(int32_t folder, const FolderState& state, Splits& out) const {
    if (out.folder == folder) return;
    out.folder = folder;
    std::fill(out.splits, out.splits + needles_.size(), 0);
    // Nothing ends the empty path above a root, and nothing but "/" ends any other.
    if (folder == -1 || tailBytes_ == 0) return;
    // The last tailBytes_ bytes of the folder's path and separator, written backwards.
    char block[kLongestNeedle];
    size_t free = tailBytes_;
    if (!state.slashEnd) block[--free] = '/';
    for (int32_t current = folder; free > 0;) {
        const char* name = columns_.Name(current);
        const size_t length = current == folder ? state.nameLength : std::strlen(name);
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
    const char* end = block + tailBytes_;
    const size_t tail = tailBytes_ - free;
    for (size_t k = 0; k < needles_.size(); ++k) {
        for (uint64_t rest = slashSplits_[k]; rest != 0; rest &= rest - 1) {
            const size_t j = static_cast<size_t>(__builtin_ctzll(rest)) + 1;
            if (j <= tail && needles_[k]->BeginsWith(end - j, 0, j))
                out.splits[k] |= uint64_t{1} << (j - 1);
        }
    }
}

bool FolderMatchCache::MaySplit(int32_t child, const FolderState& state, const char* name) const {
    if (tailBytes_ == 0) return false;
    // The end of the path and separator, as far as the folder's own name gives it.
    const size_t length = state.nameLength;
    const size_t own = length + (state.slashEnd ? 0 : 1);
    for (size_t k = 0; k < needles_.size(); ++k) {
        for (uint64_t rest = slashSplits_[k]; rest != 0; rest &= rest - 1) {
            const size_t j = static_cast<size_t>(__builtin_ctzll(rest)) + 1;
            if (j > own) {
                // The beginning reaches above the folder's name. Its last bytes must end the
                // name (and separator) first; if they do, the rest is worked out in full.
                const size_t from = j - own;
                const bool ends = state.slashEnd
                                      ? needles_[k]->BeginsWith(name, from, j)
                                      : own == 1 || needles_[k]->BeginsWith(name, from, j - 1);
                if (!ends) continue;
                Splits splits;
                FindSplits(child, state, splits);
                for (size_t n = 0; n < needles_.size(); ++n) {
                    if (splits.splits[n] != 0) return true;
                }
                return false;
            }
            // The needle's byte j - 1 is "/", as the last byte of the path and separator is.
            const bool fits = state.slashEnd
                                  ? needles_[k]->BeginsWith(name + length - j, 0, j)
                                  : needles_[k]->BeginsWith(name + length - (j - 1), 0, j - 1);
            if (fits) return true;
        }
    }
    return false;
}

bool FolderMatchCache::FoundBelow(size_t k, const char* name, int32_t nameMask,
                                  const Splits& splits, bool* nonAscii) const {
    const Needle& needle = *needles_[k];
    if (nameMask != 0 && (nameMask & needleMasks_[k]) != needleMasks_[k]) {
        // The name lacks one of the needle's letters or digits: it cannot hold the needle, and
        // only a Chinese character in it could matter to a pinyin reading.
        if (nonAscii != nullptr) *nonAscii = (nameMask & kMaskChinese) != 0;
    } else if (needle.FoundIn(name, nonAscii)) {
        return true;
    }
    for (uint64_t rest = splits.splits[k]; rest != 0; rest &= rest - 1) {
        const size_t j = static_cast<size_t>(__builtin_ctzll(rest)) + 1;
        if (needle.BeginsWith(name, j, needle.Size())) return true;
    }
    return false;
}

FolderMatchCache::FolderState FolderMatchCache::ChildState(const FolderState& parent,
                                                           int32_t parentId, int32_t child) {
    FolderState state;
    if (!parent.whole) return state;
    const char* name = columns_.Name(child);
    const size_t length = std::strlen(name);
    const size_t separator = parent.slashEnd ? 0 : 1;
    if (parent.length + separator + length > kLongestPath) return state;
    const NameFacts facts = LookAtName(name, length);
    state.whole = true;
    state.length = static_cast<uint32_t>(parent.length + separator + length);
    state.high = parent.high || facts.high;
    state.slashEnd = length > 0 && name[length - 1] == '/';
    state.nameLength = static_cast<uint16_t>(length);
    state.clean = parent.clean && facts.clean;
    state.highDistance = static_cast<uint16_t>(
        facts.high ? std::min<size_t>(facts.afterLastHigh, kFarAway)
                   : std::min<size_t>(parent.highDistance + separator + length, kFarAway));
    state.found = parent.found;
    if (state.found != allFound_) {
        const int32_t childMask = columns_.nameMasks != nullptr ? columns_.nameMasks[child] : 0;
        if (parent.maySplit) FindSplits(parentId, parent, folderSplits_);
        const Splits& splits = parent.maySplit ? folderSplits_ : noSplits_;
        for (size_t k = 0; k < needles_.size(); ++k) {
            if (((state.found >> k) & 1) == 0 && FoundBelow(k, name, childMask, splits, nullptr))
                state.found |= 1u << k;
        }
    }
    state.maySplit = MaySplit(child, state, name);
    if (!state.clean) return state;
    state.wild = parent.wild;
    const std::vector<ScanMatcher::WildTerm>& wild = matcher_.WildTerms();
    for (size_t w = 0; w < wild.size(); ++w) {
        if ((state.wild >> w) & 1) continue;
        if ((state.found >> wild[w].needleIndex) & 1) {
            state.wild |= 1u << w;  // a literal occurrence
        } else if (facts.high || parent.highDistance + separator < wild[w].characters) {
            // A Chinese character near the end could stand for some of the term's letters.
            if (!folderPath_) folderPath_ = std::make_unique<char[]>(kRecordPathBufferSize);
            BrokenRecordChain unused;  // the chain is whole
            if (matcher_.WildTermMatches(w, BuildRecordPath(columns_, child, folderPath_.get(), unused)))
                state.wild |= 1u << w;
        }
    }
    return state;
}

FolderMatchCache::Slot* FolderMatchCache::Find(int32_t id) {
    Slot& slot = slots_[SlotOf(id)];
    return slot.id == id && slot.generation == generation_ ? &slot : nullptr;
}

FolderMatchCache::FolderState FolderMatchCache::StateOf(int32_t folder) {
    if (const Slot* hit = Find(folder)) return hit->state;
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
            above = EmptyPath();
            break;
        }
        if (parent < 0 || parent >= columns_.slotCount) {
            above.whole = false;
            break;
        }
        if (const Slot* known = Find(parent)) {
            above = known->state;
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
        slot.generation = generation_;
        slot.state = state;
        above = state;
        aboveId = id;
    }
    return above;
}

void FolderMatchCache::EnterFolder(int32_t parent) {
    // Siblings mostly follow one another: their folder is looked up once for all of them.
    parentId_ = parent;
    parent_ = FolderState();
    if (parent == -1) {
        parent_ = EmptyPath();
    } else if (parent >= 0 && parent < columns_.slotCount) {
        parent_ = StateOf(parent);
    }
    used_ = parent_.length + (parent_.slashEnd ? 0 : 1);
    // What a name must hold for the record's path to hold the needles the folder's path lacks.
    wanted_ = 0;
    for (uint32_t rest = allFound_ & ~parent_.found; rest != 0; rest &= rest - 1)
        wantedMasks_[wanted_++] = needleMasks_[__builtin_ctz(rest)];
}

void FolderMatchCache::Remember(int32_t mask, bool matches) {
    if (!silent_ || nameTouched_) return;
    parent_.memo = true;
    parent_.memoKey = MemoKey(mask);
    parent_.memoMatches = matches;
    // Kept with the folder's entry, for when its records come again after a subfolder's.
    if (Slot* slot = Find(parentId_)) slot->state = parent_;
}

bool FolderMatchCache::MeasureName() {
    nameLength_ = std::strlen(columns_.Name(id_));
    return used_ + nameLength_ <= kLongestPath;
}

int FolderMatchCache::WildVerdict(int32_t wildIndex) {
    const ScanMatcher::WildTerm& term = matcher_.WildTerms()[static_cast<size_t>(wildIndex)];
    if (!parent_.clean) return -1;
    // The folder's own match stands whatever follows its path.
    if ((parent_.wild >> wildIndex) & 1) return 1;
    const size_t separator = parent_.slashEnd ? 0 : 1;
    const bool found =
        Contains(term.needleIndex, *needles_[static_cast<size_t>(term.needleIndex)], nullptr);
    if (!found) {
        // A name whose mask shows no Chinese character leaves only the folder's path to hold one.
        if (nameMask_ != 0 && (nameMask_ & kMaskChinese) == 0 &&
            parent_.highDistance + separator >= term.characters)
            return 0;
    }
    nameTouched_ = true;
    if (nameClean_ < 0) {
        if (nameLength_ == SIZE_MAX) nameLength_ = std::strlen(name_);
        const NameFacts facts = LookAtName(name_, nameLength_);
        nameClean_ = facts.clean ? 1 : 0;
        nameHigh_ = facts.high;
    }
    // A literal occurrence is a match where no byte of the name can take its bytes into a
    // character of its own.
    if (found) return nameClean_ == 1 ? 1 : -1;
    if (!nameHigh_ && parent_.highDistance + separator >= term.characters) return 0;
    return -1;
}

bool FolderMatchCache::Contains(int32_t index, const Needle&, bool* nonAscii) {
    const auto k = static_cast<size_t>(index);
    if ((parent_.found >> k) & 1) return true;
    if (silent_) {
        // The name's mask rules the needle out, and no beginning of it ends the folder's path.
        if (nonAscii != nullptr) *nonAscii = parent_.high;
        return false;
    }
    const uint32_t bit = 1u << k;
    // A wild term asks again for the needle its run prefilter looked for: answered once.
    if ((asked_ & bit) != 0 && ((answered_ & bit) != 0 || nonAscii == nullptr)) {
        return (answered_ & bit) != 0;
    }
    if (parent_.maySplit) FindSplits(parentId_, parent_, recordSplits_);
    bool high = false;
    const bool found =
        FoundBelow(k, name_, nameMask_, parent_.maySplit ? recordSplits_ : noSplits_, &high);
    asked_ |= bit;
    if (found) answered_ |= bit;
    if (!found && nonAscii != nullptr) *nonAscii = high || parent_.high;
    return found;
}

const char* FolderMatchCache::Text() {
    nameTouched_ = true;
    if (text_ == nullptr) {
        if (!path_) path_ = std::make_unique<char[]>(kRecordPathBufferSize);
        BrokenRecordChain unused;  // the chain is whole: Begin made sure of it
        text_ = BuildRecordPath(columns_, id_, path_.get(), unused);
    }
    return text_;
}

}  // namespace tolvane
