// FolderChildren: which records of the file table name each record as their parent, so that the
// records below a folder are found by going through that folder's subtree alone, never the whole
// table.
//
// It mirrors the 父索引 column of the live records exactly: a live record whose parent is slot p
// is a child of p, whether or not p holds a record (an id that is reused takes over the records
// that still name it, as the column says). The owner keeps it in step with every record it adds,
// deletes or moves, linking each once the column names its new parent; until it is filled it keeps nothing, and those calls do nothing (the fill
// reads the table as it then is).
//
// Held packed, under a byte per record where a folder's children were given slots together (as a
// build gives them): the children of every slot lie as runs of consecutive ids
// (folder_children_runs.h), and only the slots that have children have bytes (a bit per slot
// marks them; where the bytes of each 64 slots start is kept, and in them where each slot's
// start), so that a slot's children are found at once. The bytes are kept in pages of 4,096
// slots, each its own array, so that a packing rewrites only the pages of the folders that gained
// children: its cost follows what changed, not the size of the table.
//
// The table's column is what decides: a packed link counts only while its record is live and
// still names that parent, which the collects check against the columns they are given. So a
// record deleted or moved away needs no rewrite of its old folder's bytes: the link stands there
// unused until its page is packed again, or until such links are a quarter of the packed ones,
// when every page is packed again (a pass over every link, after as many changes as a quarter of
// the table: the cost per change stays level). Links made since the packing wait in a small map of
// their own, until enough have gathered to pack them into their pages. The changes never pack: the
// owner calls PackWhenDue, when PackDue says so, at a moment it holds the table's reader lock only
// (the packing reads the column).
//
// Not thread-safe: the file-change manager fills and changes it on its own thread, under the file
// table's writer lock (filling and packing under the reader lock: no other thread uses it). Not
// copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvane {

struct FileColumns;

class FolderChildren {
  public:
    // Links made since the last packing are due to be packed in once there are mergeAfter of
    // them (at least 1); packed links that may be gone, once there are that many and a quarter of
    // the packed ones.
    explicit FolderChildren(size_t mergeAfter = 4096)
        : mergeAfter_(mergeAfter == 0 ? 1 : mergeAfter) {}
    FolderChildren(const FolderChildren&) = delete;
    FolderChildren& operator=(const FolderChildren&) = delete;

    // Replaces the contents with the parent links of every live record of `columns`; a parent
    // outside the slots links nowhere.
    void Fill(const FileColumns& columns);
    // Forgets everything: unfilled until the next Fill.
    void Clear();
    bool Filled() const { return filled_; }

    // Record id, new, reused or moved, names `parent` in a table of `slots` slots (a parent
    // outside them links nowhere, as in Fill). A record linked elsewhere leaves that place first.
    void Link(int32_t id, int32_t parent, int32_t slots);
    // Link of each (id, parent) listed (a tree added at once).
    void LinkAll(const std::vector<std::pair<int32_t, int32_t>>& links, int32_t slots);
    // Record id is deleted: it leaves its parent's children. Its own children stay with its slot.
    void Unlink(int32_t id);
    // Unlink of each id listed (a tree removed at once).
    void UnlinkAll(const std::vector<int32_t>& ids);
    // Whether enough has gathered for PackWhenDue to pack (see the constructor).
    bool PackDue() const;
    // When due, packs the waiting links into the pages of their parents, and, when the links gone
    // are due too, every page again without them; otherwise does nothing. `columns` is the table
    // as its owner keeps this index in step with (the collects give the same either way).
    void PackWhenDue(const FileColumns& columns);

    // Appends every record below record id, at any depth, in slot order, as `columns` (the table
    // this index is kept in step with) names the parents; a chain that comes back to id (a damaged
    // table) ends there.
    void CollectBelow(int32_t id, const FileColumns& columns, std::vector<int32_t>& ids) const;
    // The same for the records whose parent is record id, and nothing deeper.
    void CollectChildren(int32_t id, const FileColumns& columns, std::vector<int32_t>& ids) const;

    // Records the collects have gone through so far, and pages of 4,096 slots the packings have
    // written, in all (for tests that check the work done).
    uint64_t Visited() const { return visited_; }
    uint64_t PagesPacked() const { return pagesPacked_; }
    // The bytes its arrays hold (for memory figures).
    size_t BytesUsed() const;

  private:
    // 64 words of 64 slots a page.
    static constexpr size_t kPageWords = 64;

    // Packs the waiting links into the pages of their parents, and every page again when all is
    // set; the links of the pages packed again are checked against the columns.
    void PackPages(const FileColumns& columns, bool all);
    void Collect(int32_t id, const FileColumns& columns, std::vector<int32_t>& ids, bool deep) const;
    // Link and Unlink of one record.
    void LinkHeld(int32_t id, int32_t parent, int32_t slots);
    void UnlinkHeld(int32_t id);
    // Sizes the per-slot arrays to slots_.
    void Grow();
    bool MayBePacked(int32_t id) const {
        return static_cast<size_t>(id >> 6) < packed_.size() &&
               ((packed_[id >> 6] >> (id & 63)) & 1) != 0;
    }
    bool HasPacked(int32_t parent) const {
        return parent >= 0 && static_cast<size_t>(parent >> 6) < hasKids_.size() &&
               ((hasKids_[parent >> 6] >> (parent & 63)) & 1) != 0;
    }
    // The bytes of word w's 64 slots.
    std::pair<const uint8_t*, size_t> Block(size_t word) const;
    // Calls visit(id) for each packed child of slot parent, ascending, whether its link still
    // holds or not.
    template <typename Visit>
    void ForEachPacked(int32_t parent, const Visit& visit) const;
    // Whether id is packed as a child of parent.
    bool PackedUnder(int32_t parent, int32_t id) const;

    bool filled_ = false;
    size_t mergeAfter_;
    int32_t slots_ = 0;  // the most slots a fill or link has named
    // The packing: hasKids_ marks the slots with packed children (a bit each). The marked slots
    // among the 64 of word w have the bytes Block(w): the offsets of each one's runs but the
    // first's, then the runs of each in slot order (the layout is in folder_children.cpp). Those
    // of page w / kPageWords lie in pages_ from blockStart_[w] on, up to the next word's start or
    // the page's end. packed_ marks the ids that may have a packed link (a record linked since,
    // or gone, leaves its mark until every page is packed again).
    std::vector<uint64_t> hasKids_;
    std::vector<uint32_t> blockStart_;
    std::vector<std::vector<uint8_t>> pages_;
    std::vector<uint64_t> packed_;
    size_t packedLinks_ = 0;  // links packed, holding or not
    size_t packedGone_ = 0;   // packed links that may no longer hold (at most)
    // Links made since the packing: record id -> parent.
    std::unordered_map<int32_t, int32_t> waiting_;
    mutable uint64_t visited_ = 0;
    uint64_t pagesPacked_ = 0;
};

}  // namespace tolvane
