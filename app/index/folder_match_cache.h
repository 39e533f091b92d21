// FolderMatchCache: full-path subjects for the file scans, without building each record's path.
//
// A record's path is its folder's path, a "/" (none when the folder's name ends in one) and its
// name. A needle occurs in that path when it occurs in the folder's path, or in the last (needle
// length) bytes of the folder's path and separator followed by the name. So the cache keeps,
// for each folder met, whether each needle occurs in the folder's path, the path's length,
// whether it holds a byte of 0x80 or more, and whether its chain up to the root is whole; a
// folder's entry is made from its parent's, on demand. The whole path is built only when a
// wildcard or pinyin term must see it.
//
// A cache belongs to one thread during one scan, under the file table's reader hold, and is
// dropped with it: a change to the folders can never meet a stale entry. Records whose chain is
// broken (a free or nameless record above them, a parent outside the table, a cycle) or whose
// path would be long are not served: Begin gives false and the caller builds their path as
// ever, which also reports the broken chain.
//
// Not thread-safe: one per thread. Not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/index/file_table.h"
#include "app/index/name_search.h"

namespace tolvane {

class FolderMatchCache {
  public:
    static constexpr size_t kLongestNeedle = 64;
    static constexpr size_t kMostNeedles = 32;
    // Paths longer than this many bytes are left to the caller.
    static constexpr size_t kLongestPath = 2000;

    // Whether a scan looking for these needles can be served at all.
    static bool Serves(const std::vector<const Needle*>& needles);

    // `columns` and the needles (which Serves accepts) must outlive the cache.
    FolderMatchCache(const FileColumns& columns, const std::vector<const Needle*>& needles);
    ~FolderMatchCache();
    FolderMatchCache(const FolderMatchCache&) = delete;
    FolderMatchCache& operator=(const FolderMatchCache&) = delete;

    // Makes the path of record `id` (a live record) the subject; false when the caller must
    // build that path itself.
    bool Begin(int32_t id);

    // ScanMatcher's subject members, for the record of the last Begin that gave true.
    bool Contains(int32_t index, const Needle& needle, bool* nonAscii);
    const char* Text();

  private:
    struct FolderState {
        uint32_t found = 0;     // bit k: needle k occurs in the path
        uint32_t length = 0;    // bytes of the path
        bool whole = false;     // the chain is whole and the path short: the rest is valid
        bool high = false;      // the path holds a byte of 0x80 or more
        bool slashEnd = false;  // the name ends in "/", so no separator follows it
    };
    struct Slot {
        int32_t id = -1;
        FolderState state;
    };

    FolderState StateOf(int32_t folder);
    FolderState ChildState(const FolderState& parent, int32_t parentId, int32_t child);
    // Writes the last bytes of the folder's path and the separator after it (as many as the
    // longest needle needs) to `out`; returns their count (0 for folder -1, above a root).
    size_t WriteTail(int32_t folder, const FolderState& state, char* out) const;
    // The needles not in `skip` found in `joined` (a tail of `tailLength` bytes and a name).
    uint32_t FoundIn(const char* joined, size_t tailLength, uint32_t skip) const;

    const FileColumns& columns_;
    const std::vector<const Needle*>& needles_;
    size_t tailBytes_ = 0;  // the longest needle's length
    uint32_t allFound_ = 0;
    std::vector<Slot> slots_;
    std::vector<int32_t> chain_;

    // The record of the last Begin.
    int32_t id_ = -1;
    int32_t parentId_ = -1;
    FolderState parent_;
    const char* name_ = nullptr;
    size_t nameLength_ = 0;
    int32_t tailOwner_;        // whose tail the record buffer begins with
    size_t tailLength_ = 0;
    int32_t joinedId_ = -1;    // whose name follows it
    const char* text_ = nullptr;
    std::unique_ptr<char[]> record_;  // tail + name, with room to search past its end
    std::unique_ptr<char[]> work_;    // the same for folders
    std::unique_ptr<char[]> path_;    // whole paths (kRecordPathBufferSize)
};

}  // namespace tolvane
