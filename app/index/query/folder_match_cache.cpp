#include "app/index/query/folder_match_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text_codec.h"
#include "util/letter_mask.h"

#include "app/index/table/record_path.h"

namespace tolvane {
namespace {

// More steps than this to a root make a path longer than kLongestPath (each adds a byte at
// least), or a cycle.
constexpr size_t kLongestChain = FolderMatchCache::kLongestPath + 2;

static_assert(FolderMatchCache::kLongestPath + 48 <= kRecordPathEnd,
              "a path the cache serves always fits the path buffer");
static_assert(FolderMatchCache::kLongestNeedle <= 64, "splits are kept in 64 bits");

constexpr uint16_t kFarAway = 1024;  // highDistance of a path without a byte of 0x80 or more

// What the wild-term answers need to know of a name.
struct NameFacts {
    bool clean = true;         // it splits into whole characters of its own (see FolderState)
    bool high = false;         // it holds a byte of 0x80 or more
    size_t afterLastHigh = 0;  // bytes after the last such byte
};

// A name is clean when no lead byte's length (as its first bits give it) takes in an ASCII byte or
// runs past the end. The matcher splits names with Utf8CharLength, which never takes an ASCII byte
// into a character, so this test is stricter than it must be: a name it calls unclean only sends
// its paths the slower way, to the path builder and the matcher.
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

// The length of a zero-terminated name, and its facts. Reads the name eight bytes at a time, up
// to seven bytes past its terminator (the name area keeps room after its last text).
NameFacts MeasureAndLook(const char* name, size_t* length) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    for (size_t i = 0;; i += 8) {
        uint64_t word;
        std::memcpy(&word, name + i, 8);
        uint64_t high = word & kHighs;
        // The lowest bit set marks the first zero byte exactly.
        const uint64_t zeros = (word - kOnes) & ~word & kHighs;
        if (zeros != 0) {
            const int bit = __builtin_ctzll(zeros);
            *length = i + static_cast<size_t>(bit / 8);
            high &= (uint64_t{1} << bit) - 1;
            return high == 0 ? NameFacts() : LookAtName(name, *length);
        }
        if (high != 0) {
            *length = i + 8 + std::strlen(name + i + 8);
            return LookAtName(name, *length);
        }
    }
}

}  // namespace

// The state above a root: the empty path, with no separator after it.
FolderMatchCache::FolderState FolderMatchCache::EmptyPath() {
    FolderState state;
    state.whole = true;
    state.slashEnd = true;
    state.used = 0;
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
    : columns_(columns),
      matcher_(matcher),
      needles_(matcher.Needles()),
      parent_(&outside_),
      root_(EmptyPath()) {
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
            if (j == 1) slashFirst_ = true;
            for (int c = 0; c < 256 && j >= 2; ++c) {
                if (needles_[k]->ByteMatches(j - 2, static_cast<char>(c))) byteBeforeSlash_[c] = true;
            }
        }
    }
    allFound_ = needles_.size() >= 32 ? ~0u : (1u << needles_.size()) - 1;
    // A needle that begins with "/" may run across the end of every folder's path: then no
    // name settles nothing.
    for (const Needle* needle : needles_)
        quietPossible_ = quietPossible_ && needle->Bytes()[0] != '/';
    maskBitsAsked_ = matcher.MaskBitsAsked();
    for (const ScanMatcher::WildTerm& term : matcher.WildTerms())
        longestWildTerm_ = std::max(longestWildTerm_, term.characters);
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

bool FolderMatchCache::MaySplit(int32_t child, const FolderState& state, const char* name,
                                bool pastSlash) const {
    if (tailBytes_ == 0) return false;
    const uint64_t counted = pastSlash ? ~uint64_t{1} : ~uint64_t{0};
    // The end of the path and separator, as far as the folder's own name gives it.
    const size_t length = state.nameLength;
    const size_t own = length + (state.slashEnd ? 0 : 1);
    for (size_t k = 0; k < needles_.size(); ++k) {
        for (uint64_t rest = slashSplits_[k] & counted; rest != 0; rest &= rest - 1) {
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
                    if ((splits.splits[n] & counted) != 0) return true;
                }
                return false;
            }
            // The needle's byte j - 1 is "/", as the last byte of the path and separator is.
            // (Most names are refused by the byte before it.)
            if (!state.slashEnd && j >= 2 && !needles_[k]->ByteMatches(j - 2, name[length - 1]))
                continue;
            const bool fits = state.slashEnd
                                  ? needles_[k]->BeginsWith(name + length - j, 0, j)
                                  : needles_[k]->BeginsWith(name + length - (j - 1), 0, j - 1);
            if (fits) return true;
        }
    }
    return false;
}

bool FolderMatchCache::FoundBelow(size_t k, const char* name, size_t nameLength,
                                  int32_t nameMask, const Splits& splits, bool* nonAscii) const {
    const Needle& needle = *needles_[k];
    if (nameLength < needle.Size() && nonAscii == nullptr) {
        // Too short to hold the needle.
    } else if (nameMask != 0 && (nameMask & needleMasks_[k]) != needleMasks_[k]) {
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

bool FolderMatchCache::SameAsParent(const FolderState& parent, int32_t childMask,
                                    bool nameHigh) const {
    // A parent whose path may end with the beginning of a needle, or whose path or wild answers
    // leave room for a Chinese character near the end, is worked out in full: so is the child.
    if (parent.maySplit || parent.high || nameHigh || !parent.clean ||
        parent.highDistance < longestWildTerm_ + 1)
        return false;
    // The name's mask rules out every needle the parent's path lacks (a mask of 0 says nothing).
    if (parent.found == allFound_) return true;
    if (childMask == 0) return false;
    for (uint32_t rest = allFound_ & ~parent.found; rest != 0; rest &= rest - 1) {
        const int32_t wanted = needleMasks_[__builtin_ctz(rest)];
        if ((childMask & wanted) == wanted) return false;
    }
    return true;
}

void FolderMatchCache::ChildState(const FolderState& parent, int32_t parentId, int32_t child,
                                  FolderState& state) {
    state = outside_;  // (copied from a resting object: a fresh one costs a stalled store)
    if (!parent.whole) return;
    const char* name = columns_.Name(child);
    size_t length = 0;
    const NameFacts facts = MeasureAndLook(name, &length);
    const size_t separator = parent.slashEnd ? 0 : 1;
    if (parent.length + separator + length > kLongestPath) return;
    state.whole = true;
    state.length = static_cast<uint32_t>(parent.length + separator + length);
    state.high = parent.high || facts.high;
    state.slashEnd = length > 0 && name[length - 1] == '/';
    state.used = state.length + (state.slashEnd ? 0 : 1);
    state.nameLength = static_cast<uint16_t>(length);
    state.clean = parent.clean && facts.clean;
    state.highDistance = static_cast<uint16_t>(
        facts.high ? std::min<size_t>(facts.afterLastHigh, kFarAway)
                   : std::min<size_t>(parent.highDistance + separator + length, kFarAway));
    state.found = parent.found;
    const int32_t childMask = columns_.nameMasks != nullptr ? columns_.nameMasks[child] : 0;
    // Most names end in a byte that no "/" of a needle follows, and are longer than every
    // beginning that ends in one: no beginning can end their path.
    const bool splitsPastSlash = tailBytes_ != 0 &&
                                (state.slashEnd || length < tailBytes_ ||
                                 byteBeforeSlash_[static_cast<unsigned char>(name[length - 1])]) &&
                                MaySplit(child, state, name, true);
    if (!splitsPastSlash && SameAsParent(parent, childMask, facts.high)) {
        // Most folders add nothing that counts to their parent's path: the parent's wild
        // matches and verdicts are theirs.
        state.wild = parent.wild;
        state.maySplit = false;
        state.refuses = parent.refuses;
        state.accepts = state.used + kShortName <= kLongestPath && parent.accepts;
        return;
    }
    if (state.found != allFound_) {
        if (parent.maySplit) FindSplits(parentId, parent, folderSplits_);
        const Splits& splits = parent.maySplit ? folderSplits_ : noSplits_;
        for (size_t k = 0; k < needles_.size(); ++k) {
            if ((state.found >> k) & 1) continue;
            // (FoundBelow's own first test, without the call, where no beginning ends the path.)
            if (!parent.maySplit && childMask != 0 && (childMask & needleMasks_[k]) != needleMasks_[k])
                continue;
            if (FoundBelow(k, name, length, childMask, splits, nullptr)) state.found |= 1u << k;
        }
    }
    state.maySplit = splitsPastSlash || slashFirst_;
    const std::vector<ScanMatcher::WildTerm>& wild = matcher_.WildTerms();
    // The wild terms a record below may match when its name has no Chinese character and holds
    // no needle (see WildVerdict): all where the wild answers are not kept.
    uint32_t wildOpen = ~0u;
    if (state.clean) {
        state.wild = parent.wild;
        const size_t below = state.highDistance + (state.slashEnd ? 0 : 1);
        for (size_t w = 0; w < wild.size(); ++w) {
            if ((state.wild >> w) & 1) continue;
            if ((state.found >> wild[w].needleIndex) & 1) {
                state.wild |= 1u << w;  // a literal occurrence
            } else if (facts.high || parent.highDistance + separator < wild[w].characters) {
                // A Chinese character near the end could stand for some of the term's letters.
                if (!folderPath_) folderPath_ = std::make_unique<char[]>(kRecordPathBufferSize);
                BrokenRecordChain unused;  // the chain is whole
                if (matcher_.WildTermMatches(
                        w, BuildRecordPath(columns_, child, folderPath_.get(), unused)))
                    state.wild |= 1u << w;
            }
            if (((state.wild >> w) & 1) == 0 && below >= wild[w].characters) wildOpen &= ~(1u << w);
        }
    }
    // A record whose name's mask rules out every needle holds in its path the needles of the
    // folder's path and no other, and a Chinese character only where the folder's path has a
    // byte of 0x80 or more. (A needle's leading "/" ends every path, but the rest of the needle
    // has the needle's letters and digits: such a name cannot begin with it.)
    // (Most folders of a scan give the matcher the same three facts: its answer is kept.)
    if (!splitsPastSlash) {
        const uint64_t key = uint64_t{state.found} | uint64_t{wildOpen} << 32;
        if (key != refusalKey_ || state.high != refusalHigh_) {
            refusalKey_ = key;
            refusalHigh_ = state.high;
            refusal_ = matcher_.RefusesHolding(state.found, state.high, wildOpen);
        }
        state.refuses = refusal_;
    }
    if (state.used + kShortName <= kLongestPath) {
        // (Kept like the refusal: most folders hold the same needles and wild matches.)
        const uint64_t key = uint64_t{state.found} | uint64_t{state.clean ? state.wild : 0} << 32;
        if (key != acceptanceKey_) {
            acceptanceKey_ = key;
            acceptance_ = matcher_.AcceptsHolding(state.found, state.clean ? state.wild : 0);
        }
        state.accepts = acceptance_;
    }
}

void FolderMatchCache::MakeEntry(const FolderState* above, int32_t aboveId, int32_t id) {
    Slot& slot = slots_[SlotOf(id)];
    if (above == &slot.state) {
        // The folder above takes the same slot: its entry is read before it is replaced.
        FolderState state;
        ChildState(*above, aboveId, id, state);
        slot.state = state;
    } else {
        ChildState(*above, aboveId, id, slot.state);
    }
    slot.id = id;
    slot.generation = generation_;
}

FolderMatchCache::FolderState* FolderMatchCache::StateOf(int32_t folder) {
    if (Slot* hit = Find(folder)) return &hit->state;
    // Climbs to a folder whose entry is known (or a root), then makes the entries on the way
    // back down. Mostly the parent's entry is known (it was made for the records beside the
    // folder's own): then the folder's entry is made at once.
    chain_.clear();
    const FolderState* above = &outside_;
    int32_t aboveId = -1;
    for (int32_t current = folder;;) {
        if (chain_.size() >= kLongestChain || !columns_.IsLive(current) ||
            columns_.Name(current) == nullptr) {
            chain_.push_back(current);
            above = &outside_;  // everything on the chain is left to the path builder
            break;
        }
        const int32_t parent = columns_.Parent(current);
        if (parent == -1) {
            above = &root_;
        } else if (parent < 0 || parent >= columns_.slotCount) {
            above = &outside_;
        } else if (const Slot* known = Find(parent)) {
            above = &known->state;
            aboveId = parent;
        } else {
            chain_.push_back(current);
            current = parent;
            continue;
        }
        if (chain_.empty()) {
            MakeEntry(above, aboveId, folder);
            return &slots_[SlotOf(folder)].state;
        }
        chain_.push_back(current);
        break;
    }
    for (size_t i = chain_.size(); i-- > 0;) {
        const int32_t id = chain_[i];
        MakeEntry(above, aboveId, id);
        above = &slots_[SlotOf(id)].state;
        aboveId = id;
    }
    // The folder's own entry was made last.
    return &slots_[SlotOf(folder)].state;
}

void FolderMatchCache::EnterFolder(int32_t parent) {
    // Siblings mostly follow one another: their folder is looked up once for all of them.
    parentId_ = parent;
    if (parent >= 0 && parent < columns_.slotCount) {
        parent_ = StateOf(parent);
    } else {
        parent_ = parent == -1 ? &root_ : &outside_;
    }
}

void FolderMatchCache::Remember(int32_t mask, bool matches) {
    if (!silent_ || nameTouched_) return;
    parent_->memo = true;
    parent_->memoKey = MemoKey(mask);
    parent_->memoMatches = matches;
    // Kept in the folder's entry, for when its records come again after a subfolder's.
    parent_->quickKey = !parent_->maySplit && parent_->used + kShortName <= kLongestPath
                            ? parent_->memoKey
                            : kNoKey;
}

#if defined(__SSE2__)
namespace {

// QuietNames64's test of 64 records, with N needles (any number when N is -1): bit i of the
// result for a quiet name; `nameless` gets the records without a name, `mayHold` those whose
// name mask does not rule out every needle.
template <int N>
uint64_t QuietBits(const uint32_t* names, const int32_t* masks, const int32_t* needleMasks,
                   size_t needles, uint64_t* nameless, uint64_t* mayHold) {
    __m128i wanted[FolderMatchCache::kMostNeedles];
    const size_t count = N >= 0 ? static_cast<size_t>(N) : needles;
    for (size_t k = 0; k < count; ++k)
        wanted[k] = _mm_set1_epi32(needleMasks[k]);
    const __m128i zero = _mm_setzero_si128();
    const __m128i chinese = _mm_set1_epi32(kMaskChinese);
    const __m128i one = _mm_set1_epi32(1);
    // Unsigned "below kShortName" as a signed comparison.
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i limit =
        _mm_set1_epi32(static_cast<int32_t>(0x80000000u + FolderMatchCache::kShortName));
    uint64_t quiet = 0;
    uint64_t none = 0;
    uint64_t hold = 0;
    for (int i = 0; i < 64; i += 4) {
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(names + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(names + i + 1));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + i));
        const __m128i noName = _mm_cmpeq_epi32(at, zero);
        none |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(noName))) << i;
        __m128i holds = _mm_or_si128(_mm_cmpeq_epi32(m, zero),
                                     _mm_cmpeq_epi32(_mm_and_si128(m, chinese), chinese));
        for (size_t k = 0; k < count; ++k)
            holds = _mm_or_si128(holds, _mm_cmpeq_epi32(_mm_and_si128(m, wanted[k]), wanted[k]));
        hold |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(holds))) << i;
        const __m128i refused = _mm_or_si128(noName, holds);
        const __m128i gap = _mm_xor_si128(_mm_sub_epi32(_mm_sub_epi32(next, at), one), flip);
        const __m128i quietHere = _mm_andnot_si128(refused, _mm_cmplt_epi32(gap, limit));
        quiet |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(quietHere))) << i;
    }
    *nameless = none;
    *mayHold = hold;
    return quiet;
}

}  // namespace
#endif

uint64_t FolderMatchCache::QuietNames64(int32_t base, uint64_t* named, uint64_t* mayHold) const {
    *named = 0;
    *mayHold = ~uint64_t{0};
    if (columns_.names == nullptr) return 0;
    const uint32_t* const names = columns_.names + base;
    uint64_t nameless = 0;
    uint64_t quiet = 0;
    if (columns_.nameMasks == nullptr) {
#if defined(__SSE2__)
        for (int i = 0; i < 64; i += 4) {
            const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(names + i));
            const __m128i none = _mm_cmpeq_epi32(at, _mm_setzero_si128());
            nameless |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(none))) << i;
        }
#else
        for (int i = 0; i < 64; ++i)
            nameless |= static_cast<uint64_t>(names[i] == 0) << i;
#endif
    } else {
        const int32_t* const masks = columns_.nameMasks + base;
#if defined(__SSE2__)
        const size_t needles = needles_.size();
        quiet = needles == 1 ? QuietBits<1>(names, masks, needleMasks_, 1, &nameless, mayHold)
                : needles == 2
                    ? QuietBits<2>(names, masks, needleMasks_, 2, &nameless, mayHold)
                    : QuietBits<-1>(names, masks, needleMasks_, needles, &nameless, mayHold);
#else
        *mayHold = 0;
        for (int i = 0; i < 64; ++i) {
            const int32_t m = masks[i];
            bool rules = m != 0 && (m & kMaskChinese) == 0;
            for (size_t k = 0; k < needles_.size() && rules; ++k)
                rules = (m & needleMasks_[k]) != needleMasks_[k];
            if (!rules) *mayHold |= uint64_t{1} << i;
            if (names[i] == 0) {
                nameless |= uint64_t{1} << i;
            } else if (rules && names[i + 1] - names[i] - 1 < kShortName) {
                quiet |= uint64_t{1} << i;
            }
        }
#endif
        // Where every folder may end with the beginning of a needle, no name settles nothing.
        if (!quietPossible_) quiet = 0;
    }
    *named = ~nameless;
    // Bit i: record base + i + 1 is live.
    const size_t word = static_cast<size_t>(base) >> 6;
    const uint64_t nextLive = (columns_.live[word] >> 1) | (columns_.live[word + 1] << 63);
    return quiet & nextLive;
}

bool FolderMatchCache::NameMayAddNeedle(int32_t id) const {
    const char* name = columns_.Name(id);
    for (const Needle* needle : needles_) {
        if (needle->FoundIn(name, nullptr)) return true;
        // The folder refuses only where no longer beginning than a lone "/" ends its path.
        if (needle->Bytes()[0] == '/' && needle->BeginsWith(name, 1, needle->Size())) return true;
    }
    return false;
}

uint64_t FolderMatchCache::ShortNames64(int32_t base) const {
    if (columns_.names == nullptr || base + 64 >= columns_.slotCount) return 0;
    const uint32_t* const names = columns_.names + base;
    uint64_t fits = 0;
    for (int i = 0; i < 64; ++i) {
        // (Unsigned: a next name that begins before this one gives a large gap.)
        const bool near = names[i + 1] - names[i] - 1 < kShortName;
        fits |= static_cast<uint64_t>(names[i] != 0 && near) << i;
    }
    const size_t word = static_cast<size_t>(base) >> 6;
    const uint64_t nextLive = (columns_.live[word] >> 1) | (columns_.live[word + 1] << 63);
    return fits & nextLive;
}

bool FolderMatchCache::MeasureName() {
    nameLength_ = std::strlen(columns_.Name(id_));
    return parent_->used + nameLength_ <= kLongestPath;
}

int FolderMatchCache::WildVerdict(int32_t wildIndex) {
    const ScanMatcher::WildTerm& term = matcher_.WildTerms()[static_cast<size_t>(wildIndex)];
    if (!parent_->clean) return -1;
    // The folder's own match stands whatever follows its path.
    if ((parent_->wild >> wildIndex) & 1) return 1;
    const size_t separator = parent_->slashEnd ? 0 : 1;
    const bool found =
        Contains(term.needleIndex, *needles_[static_cast<size_t>(term.needleIndex)], nullptr);
    if (!found) {
        // A name whose mask shows no Chinese character leaves only the folder's path to hold one.
        if (nameMask_ != 0 && (nameMask_ & kMaskChinese) == 0 &&
            parent_->highDistance + separator >= term.characters)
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
    if (!nameHigh_ && parent_->highDistance + separator >= term.characters) return 0;
    return -1;
}

bool FolderMatchCache::Contains(int32_t index, const Needle&, bool* nonAscii) {
    const auto k = static_cast<size_t>(index);
    if ((parent_->found >> k) & 1) return true;
    if (silent_) {
        // The name's mask rules the needle out, and no beginning of it ends the folder's path.
        if (nonAscii != nullptr) *nonAscii = parent_->high;
        return false;
    }
    const uint32_t bit = 1u << k;
    // A wild term asks again for the needle its run prefilter looked for: answered once.
    if ((asked_ & bit) != 0 && ((answered_ & bit) != 0 || nonAscii == nullptr)) {
        return (answered_ & bit) != 0;
    }
    if (parent_->maySplit) FindSplits(parentId_, *parent_, recordSplits_);
    bool high = false;
    const bool found =
        FoundBelow(k, name_, nameLength_, nameMask_, parent_->maySplit ? recordSplits_ : noSplits_,
                   &high);
    asked_ |= bit;
    if (found) answered_ |= bit;
    if (!found && nonAscii != nullptr) *nonAscii = high || parent_->high;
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

