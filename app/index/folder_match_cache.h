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

#include "app/index/file_table.h"
#include "app/index/name_search.h"
#include "app/index/scan_matcher.h"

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

    // Makes the path of record `id` (a live record) the subject; false when the caller must
    // build that path itself.
    bool Begin(int32_t id);
    // Whether the chain above record `id` (a live record) is whole and its folder's path short:
    // then its path is never broken (though with a long name it may not fit).
    bool ChainWhole(int32_t id);

    // ScanMatcher's subject members, for the record of the last Begin that gave true.
    bool Contains(int32_t index, const Needle& needle, bool* nonAscii);
    const char* Text();
    const char* Whole() const { return nullptr; }
    int WildVerdict(int32_t wildIndex);

  private:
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
    };
    struct Slot {
        int32_t id = -1;
        uint32_t generation = 0;  // the cache that filled it (see generation_)
        FolderState state;
    };
    // The slots of a thread, kept from cache to cache: a cache only counts the slots filled
    // under its own generation, so that none has to clear them.
    struct SlotStore;

    Slot* Find(int32_t id);

    // The beginnings of each needle that end a folder's path and separator: bit j - 1 of
    // splits[k] is set when needle k's first j bytes do.
    struct Splits {
        int32_t folder = INT32_MIN;  // whose they are; -1 for the empty path above a root
        uint64_t splits[kMostNeedles] = {};
    };

    static FolderState EmptyPath();
    FolderState StateOf(int32_t folder);
    FolderState ChildState(const FolderState& parent, int32_t parentId, int32_t child);
    // Fills `out` for the folder (whose state is whole); nothing when it already holds them.
    void FindSplits(int32_t folder, const FolderState& state, Splits& out) const;
    // Whether needle k occurs in a name below a folder with these splits, or across the two.
    // A name mask of 0 says nothing; another is trusted to be the name's own.
    bool FoundBelow(size_t k, const char* name, int32_t nameMask, const Splits& splits,
                    bool* nonAscii) const;

    const FileColumns& columns_;
    const ScanMatcher& matcher_;
    const std::vector<const Needle*>& needles_;
    uint64_t slashSplits_[kMostNeedles] = {};
    int32_t needleMasks_[kMostNeedles] = {};  // the letter and digit bits of each needle  // bit j - 1: needle k's byte j - 1 is "/"
    size_t tailBytes_ = 0;  // the longest beginning of a needle that ends in "/"
    uint32_t allFound_ = 0;
    Slot* slots_ = nullptr;
    uint32_t generation_ = 0;
    std::vector<int32_t> chain_;
    Splits folderSplits_;  // of the last folder whose state was made

    // The record of the last Begin, and its folder (kept for the siblings that follow it).
    int32_t id_ = -1;
    int32_t parentId_ = INT32_MIN;
    FolderState parent_;
    Splits recordSplits_;  // of parentId_, once a record needed them
    const char* name_ = nullptr;
    size_t nameLength_ = 0;  // SIZE_MAX until measured
    int32_t nameMask_ = 0;
    uint32_t asked_ = 0;     // bit k: needle k was looked for in this record's path
    uint32_t answered_ = 0;  // bit k: and found
    const char* text_ = nullptr;
    int nameClean_ = -1;  // the record name's: -1 not looked at yet, else 0 or 1
    bool nameHigh_ = false;
    std::unique_ptr<char[]> path_;        // whole paths of records (kRecordPathBufferSize)
    std::unique_ptr<char[]> folderPath_;  // and of folders
};

}  // namespace tolvane
