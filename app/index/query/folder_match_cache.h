// FolderMatchCache: full-path subjects for the file scans, without building each record's path.
//
// A record's path is its folder's path, a "/" (none when the folder's name ends in one) and its
// name. A needle occurs in that path when it occurs in the folder's path, or in the name, or
// across the two: some beginning of the needle ends the folder's path and separator and the rest
// begins the name; since the separator (or a name's own final "/") ends every folder's path, only
// beginnings that end in "/" can. Which of them end a folder's path is worked out when the folder
// changes, and names are searched where they lie, never copied. So the cache keeps,
// for each folder met, whether each needle occurs in the folder's path, the path's length,
// whether it holds a byte of 0x80 or more, and whether its chain up to the root is whole; a
// folder's entry is made from its parent's, on demand.
//
// The wrapped ASCII terms of ScanMatcher::WildTerms are answered the same way where every name on
// the path splits into whole characters: a literal occurrence matches; else a match needs a
// Chinese character within the term's length of its end, so a folder's answer carries over to
// what lies in it, and a record whose name and the end of whose folder's path hold no byte of
// 0x80 or more cannot match. The whole path is built only where none of this tells.
//
// A folder's entry also keeps the matcher's answer for its records whose names settle nothing
// (see Recall), so that most records are answered from their name mask, their path mask and their
// folder's entry, without their names being read. And it says whether the folder refuses every
// record whose name's mask rules out every needle (RefusesRuledOutNames) or takes every record
// whose path mask passes and whose name is short (AcceptsShortNames), so that a scan can settle
// a whole run of its records at once.
//
// A cache belongs to one thread during one piece of one scan, under the file table's reader hold,
// and is dropped with it: a change to the folders can never meet a stale entry. Records whose chain is
// broken (a free or nameless record above them, a parent outside the table, a cycle) or whose
// path would be long are not served: Begin gives false and the caller builds their path as
// ever, which also reports the broken chain.
//
// Not thread-safe: at most one at a time per thread. Not copyable.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/index/query/name_search.h"
#include "app/index/query/scan_matcher.h"
#include "app/index/table/file_table.h"

namespace tolvane {

class FolderMatchCache {
  public:
    static constexpr size_t kLongestNeedle = 64;
    static constexpr size_t kMostNeedles = 32;
    // Paths longer than this many bytes are left to the caller.
    static constexpr size_t kLongestPath = 2000;

    // Whether a scan with this matcher can be served at all.
    static bool Serves(const ScanMatcher& matcher);

    // `columns` and the matcher (which Serves accepts) must outlive the cache.
    FolderMatchCache(const FileColumns& columns, const ScanMatcher& matcher);
    ~FolderMatchCache();
    FolderMatchCache(const FolderMatchCache&) = delete;
    FolderMatchCache& operator=(const FolderMatchCache&) = delete;

    // Whether the chain above record `id` (a live record) is whole and its folder's path short:
    // then its path is never broken (though with a long name it may not fit).
    bool ChainWhole(int32_t id) {
        if (columns_.Name(id) == nullptr) return false;
        Enter(columns_.Parent(id));
        return parent_->whole;
    }

    // Makes `parent` the folder of the records that follow, unless it is already.
    void Enter(int32_t parent) {
        if (parent == parentId_) return;
        if (parent >= 0 && parent < columns_.slotCount) {
            if (Slot* hit = Find(parent)) {
                parentId_ = parent;
                parent_ = &hit->state;
                return;
            }
        }
        EnterFolder(parent);
    }
    // Asks for the entry of folder `parent` ahead of its Enter, so that the wait for it overlaps
    // other work.
    void Prefetch(int32_t parent) const {
        if (parent < 0 || parent >= columns_.slotCount) return;
        const char* slot = reinterpret_cast<const char*>(&slots_[SlotOf(parent)]);
        __builtin_prefetch(slot);
        __builtin_prefetch(slot + sizeof(Slot) - 1);
    }
    // Whether the chain above the folder of Enter is whole and its path short.
    bool FolderWhole() const { return parent_->whole; }
    // Whether no record below the folder of Enter (whose chain is whole) matches, whatever its
    // path mask and however long its name, when it has a name whose mask rules out every needle
    // (as QuietNames64's `mayHold` tells): no needle runs across the folder's end, and the
    // needles its path holds leave every group of the matcher short of one.
    bool RefusesRuledOutNames() const { return parent_->refuses; }
    // Below such a folder, whether the name of live record `id` (which has one) may still make
    // its path hold a needle: it holds one, or begins with the rest of one that begins with
    // "/". When not, and its mask is not 0 and holds no Chinese character, the record does not
    // match either.
    bool NameMayAddNeedle(int32_t id) const;
    // Whether every record below the folder of Enter (whose chain is whole) matches when its
    // path mask passes the matcher's MayMatch64 and its name is short (ShortNames64): what the
    // matcher asks for lies in the folder's own path.
    bool AcceptsShortNames() const { return parent_->accepts; }
    // Bit i when record base + i (base + 64 < the slot count) has a name, the next record is
    // live and its name begins at most kShortName bytes after this one's.
    uint64_t ShortNames64(int32_t base) const;

    // A shortcut of Recall for a run of records, in two parts. QuietNames64 gives bit i for
    // record base + i (base + 64 < the slot count) when it has a name, the next record is live
    // and its name begins at most kShortName bytes after this one's, and the name mask rules out
    // every needle (a non-zero mask without a Chinese character): such a record settles nothing
    // below any folder that lets no needle run across its end. Below the folder of Enter, such a
    // record with path mask `mask` takes QuickAnswer() when QuickKey() == MemoKey(mask): the very
    // answer Recall would give.
    static constexpr uint32_t kShortName = 255;
    // `named` gets bit i when base + i has a name; `mayHold` when its name mask does not rule
    // out every needle (so that the name may be searched).
    uint64_t QuietNames64(int32_t base, uint64_t* named, uint64_t* mayHold) const;
    uint64_t QuickKey() const { return parent_->quickKey; }
    bool QuickAnswer() const { return parent_->memoMatches; }
    uint64_t MemoKey(int32_t mask) const {
        return static_cast<uint32_t>(mask & maskBitsAsked_) | (mask == 0 ? uint64_t{1} << 32 : 0);
    }

    // Makes the path of record `id` (a live record) the subject; false when the caller must
    // build that path itself.
    bool Begin(int32_t id) {
        if (!ChainWhole(id) || parent_->used > kLongestPath) return false;
        id_ = id;
        nameLength_ = SIZE_MAX;
        if (!NameBounded(id) && !MeasureName()) return false;
        name_ = columns_.Name(id);
        asked_ = 0;
        answered_ = 0;
        nameMask_ = columns_.nameMasks != nullptr ? columns_.nameMasks[id] : 0;
        text_ = nullptr;
        nameClean_ = -1;
        nameTouched_ = false;
        silent_ = Silent(nameMask_);
        return true;
    }

    // The matcher's answer for live record `id` with path mask `mask` when an earlier record of
    // the same folder settles it: 1 or 0; else -1, and Begin and the matcher must tell. A
    // record's name settles nothing when its mask rules out every needle its folder's path lacks
    // and no beginning of one ends that path: then the answer depends on the folder and on the
    // mask bits the matcher asks for alone, unless the matcher had to look at the name or the
    // whole path. Remember notes the matcher's answer for the record of the last Begin.
    int Recall(int32_t id, int32_t mask) {
        if (!ChainWhole(id) || !parent_->memo || parent_->memoKey != MemoKey(mask)) return -1;
        // (A remembered answer means that the folder's records have name masks.)
        if (!Silent(columns_.nameMasks[id]) || !NameBounded(id)) return -1;
        return parent_->memoMatches ? 1 : 0;
    }
    void Remember(int32_t mask, bool matches);

    // ScanMatcher's subject members, for the record of the last Begin that gave true.
    bool Contains(int32_t index, const Needle& needle, bool* nonAscii);
    const char* Text();
    const char* Whole() const { return nullptr; }
    int WildVerdict(int32_t wildIndex);

  private:
    static constexpr uint64_t kNoKey = ~uint64_t{0};  // no MemoKey has this value
    // Direct-mapped by id: a miss costs a recomputation. A piece of a scan meets a few thousand
    // folders, mostly one after another, and each is entered about once whatever the size: a
    // small store stays in the processor's caches (128 KiB a thread; 512 KiB missed them).
    static constexpr size_t kSlots = 2048;
    struct FolderState {
        uint32_t found = 0;     // bit k: needle k occurs in the path
        uint32_t length = 0;    // bytes of the path
        uint16_t nameLength = 0;  // bytes of the folder's own name
        bool whole = false;     // the chain is whole and the path short: the rest is valid
        bool high = false;      // the path holds a byte of 0x80 or more
        bool slashEnd = false;  // the name ends in "/", so no separator follows it
        // Every name on the chain splits into characters on its own, each multi-byte character
        // whole (no ASCII byte taken into one): the path's characters are its names'.
        bool clean = false;
        uint16_t highDistance = 0;  // bytes after the last byte of 0x80 or more (capped)
        uint32_t wild = 0;          // bit w: the path matches wild term w (valid when clean)
        // Some beginning of a needle may end the path and separator (see Splits); when false,
        // none does and the splits of the folder need not be worked out.
        bool maySplit = true;
        // The answers of RefusesRuledOutNames and AcceptsShortNames.
        bool refuses = false;
        bool accepts = false;
        // The answer Recall gives for the records of the folder, once one is known.
        bool memo = false;
        bool memoMatches = false;
        uint64_t memoKey = 0;
        // memoKey where records with quiet names may take the memo (see QuietNames64).
        uint64_t quickKey = kNoKey;
        uint32_t used = 1;  // bytes of the path and the separator after it
    };
    static size_t SlotOf(int32_t id) { return static_cast<uint32_t>(id) & (kSlots - 1); }
    struct Slot {
        int32_t id = -1;
        uint32_t generation = 0;  // the cache that filled it (see generation_)
        FolderState state;
    };
    // The slots of a thread, kept from cache to cache: a cache only counts the slots filled
    // under its own generation, so that none has to clear them.
    struct SlotStore;

    // The slot of folder `id` (within the table) when it holds that folder's entry.
    Slot* Find(int32_t id) {
        Slot& slot = slots_[SlotOf(id)];
        return slot.id == id && slot.generation == generation_ ? &slot : nullptr;
    }
    // Makes `parent` the folder of the records that follow.
    void EnterFolder(int32_t parent);
    // Measures the name of the record of Begin; false when its path would be too long.
    bool MeasureName();
    // Whether a name with this mask, below parent_, settles nothing (see Recall).
    bool Silent(int32_t nameMask) const {
        if (nameMask == 0 || (nameMask & kMaskChinese) != 0 || parent_->maySplit) return false;
        // What a name must hold for the record's path to hold a needle the folder's path lacks.
        for (uint32_t rest = allFound_ & ~parent_->found; rest != 0; rest &= rest - 1) {
            const int32_t wanted = needleMasks_[__builtin_ctz(rest)];
            if ((nameMask & wanted) == wanted) return false;
        }
        return true;
    }
    // Whether the name of record `id` (below parent_) is known to fit the longest path without
    // measuring it. Texts of the name area never overlap, so the name ends before the next live
    // record's name begins when that lies after it.
    bool NameBounded(int32_t id) const {
        const int32_t next = id + 1;
        return columns_.IsLive(next) && columns_.names[next] > columns_.names[id] &&
               columns_.names[next] - columns_.names[id] - 1 <= kLongestPath - parent_->used;
    }

    // The beginnings of each needle that end a folder's path and separator: bit j - 1 of
    // splits[k] is set when needle k's first j bytes do.
    struct Splits {
        int32_t folder = INT32_MIN;  // whose they are; -1 for the empty path above a root
        uint64_t splits[kMostNeedles] = {};
    };

    static FolderState EmptyPath();
    // The folder's entry, in its slot (valid until another folder's entry is made).
    FolderState* StateOf(int32_t folder);
    // Makes the entry of folder `id` in its slot, from `above`, the entry of its parent `aboveId`.
    void MakeEntry(const FolderState* above, int32_t aboveId, int32_t id);
    // Whether a child of `parent` (whose entry is whole), whose name lets no beginning of a needle
    // end its path, has mask `childMask` and holds a byte of 0x80 or more when `nameHigh`, holds
    // in its path the needles and wild matches of its parent's and no more, so that the parent's
    // verdicts are its own: the parent's path is plain ASCII, no beginning of a needle ends it,
    // the name's mask rules out every needle the parent's path lacks, and no wild term is long
    // enough to reach back to a Chinese character. False when it cannot tell.
    bool SameAsParent(const FolderState& parent, int32_t childMask, bool nameHigh) const;
    // Makes `state` the entry of `child`, whose parent's entry is `parent` (another object).
    void ChildState(const FolderState& parent, int32_t parentId, int32_t child, FolderState& state);
    // Fills `out` for the folder (whose state is whole); nothing when it already holds them.
    void FindSplits(int32_t folder, const FolderState& state, Splits& out) const;
    // Whether some beginning of a needle may end the path and separator of `child` (whose state
    // is `state` and whose name is `name`): false only when none can.
    // With `pastSlash`, a needle's first byte alone (a "/", which ends every path) is left out.
    bool MaySplit(int32_t child, const FolderState& state, const char* name,
                  bool pastSlash = false) const;
    // Whether needle k occurs in a name below a folder with these splits, or across the two.
    // A name mask of 0 says nothing; another is trusted to be the name's own.
    // `nameLength` may be SIZE_MAX (not measured).
    bool FoundBelow(size_t k, const char* name, size_t nameLength, int32_t nameMask,
                    const Splits& splits, bool* nonAscii) const;

    const FileColumns& columns_;
    const ScanMatcher& matcher_;
    const std::vector<const Needle*>& needles_;
    uint64_t slashSplits_[kMostNeedles] = {};  // bit j - 1: needle k's byte j - 1 is "/"
    int32_t needleMasks_[kMostNeedles] = {};   // the letter and digit bits of each needle
    size_t tailBytes_ = 0;  // the longest beginning of a needle that ends in "/"
    bool slashFirst_ = false;  // some needle begins with "/"
    bool byteBeforeSlash_[256] = {};  // the byte matches one that a "/" of a needle follows
    uint32_t allFound_ = 0;
    bool quietPossible_ = true;  // some name may settle nothing (see QuietNames64)
    int32_t maskBitsAsked_ = 0;  // the path mask bits the matcher's answer can depend on
    size_t longestWildTerm_ = 0;  // the most characters of a wild term
    Slot* slots_ = nullptr;
    uint32_t generation_ = 0;
    std::vector<int32_t> chain_;
    Splits folderSplits_;  // of the last folder whose state was made
    // The last RefusesHolding asked: found | wildOpen << 32, high, and its answer.
    uint64_t refusalKey_ = kNoKey;
    bool refusalHigh_ = false;
    bool refusal_ = false;
    // The last AcceptsHolding asked: found | wild << 32, and its answer.
    uint64_t acceptanceKey_ = kNoKey;
    bool acceptance_ = false;
    const Splits noSplits_;  // of a folder whose state says no beginning ends its path

    // The record of the last Begin, and its folder (kept for the siblings that follow it).
    int32_t id_ = -1;
    int32_t parentId_ = INT32_MIN;
    FolderState* parent_;  // in its slot, or one of the two below
    FolderState root_;     // the empty path above a root
    FolderState outside_;  // a parent outside the table: never whole
    Splits recordSplits_;  // of parentId_, once a record needed them
    const char* name_ = nullptr;
    size_t nameLength_ = 0;  // SIZE_MAX until measured
    int32_t nameMask_ = 0;
    uint32_t asked_ = 0;     // bit k: needle k was looked for in this record's path
    uint32_t answered_ = 0;  // bit k: and found
    const char* text_ = nullptr;
    int nameClean_ = -1;  // the record name's: -1 not looked at yet, else 0 or 1
    bool nameHigh_ = false;
    bool silent_ = false;       // the name settles nothing (see Recall)
    bool nameTouched_ = false;  // the matcher looked at the name or the whole path
    std::unique_ptr<char[]> path_;        // whole paths of records (kRecordPathBufferSize)
    std::unique_ptr<char[]> folderPath_;  // and of folders
};

}  // namespace tolvane
