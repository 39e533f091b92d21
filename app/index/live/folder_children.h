// FolderChildren: which records of the file table name each record as their parent, so that the
// records below a folder are found by going through that folder's subtree alone, never the whole
// table.
//
// It mirrors the 父索引 column of the live records exactly: a live record whose parent is slot p
// is a child of p, whether or not p holds a record (an id that is reused takes over the records
// that still name it, as the column says). The owner keeps it in step with every record it adds,
// deletes or moves; until it is filled it keeps nothing, and those calls do nothing (the fill
// reads the table as it then is).
//
// Held packed, under a byte per record where a folder's children were given slots together (as a
// build gives them): the children of every slot lie in one byte array as runs of consecutive ids
// (folder_children_runs.h), and only the slots that have children have bytes there (a bit per
// slot marks them; where the bytes of each 64 slots start is kept, and in them where each slot's
// start), so that a slot's children are found at once. Links made after the packing wait in a
// small map of their own, and a packed link that goes away is only marked, until either has
// gathered enough to pack everything again. The changes never pack: the owner calls PackWhenDue,
// at a moment it holds no lock that others wait for (a packing goes over every link: seconds
// in a table of ten million records).
//
// Not thread-safe: the file-change manager fills and changes it on its own thread, under the file
// table's writer lock (filling under the reader lock, packing with no lock: no other thread uses
// it). Not copyable.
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
    // them (at least 1); packed links gone, once there are that many and a quarter of the packed
    // ones.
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
    // Packs the waiting links in, and the gone ones out, when enough has gathered (see the
    // constructor); otherwise does nothing. Whether it has packed, the collects give the same.
    void PackWhenDue();

    // Appends every record below record id, at any depth, in slot order; a chain that comes back
    // to id (a damaged table) ends there.
    void CollectBelow(int32_t id, std::vector<int32_t>& ids) const;
    // The same for the records whose parent is record id, and nothing deeper.
    void CollectChildren(int32_t id, std::vector<int32_t>& ids) const;

    // Records the collects have gone through so far, in all (for tests that check the work done).
    uint64_t Visited() const { return visited_; }
    // The bytes its arrays hold (for memory figures).
    size_t BytesUsed() const;

  private:
    void Collect(int32_t id, std::vector<int32_t>& ids, bool deep) const;
    // Packs the links that forEach(emit) gives as emit(parent, id), every parent below slots_;
    // forEach is called twice and must give the same links both times.
    template <typename ForEach>
    void Pack(const ForEach& forEach);
    // Link and Unlink of one record.
    void LinkHeld(int32_t id, int32_t parent, int32_t slots);
    bool UnlinkHeld(int32_t id);
    bool PackedLive(int32_t id) const {
        return static_cast<size_t>(id >> 6) < live_.size() && ((live_[id >> 6] >> (id & 63)) & 1) != 0;
    }
    bool HasPacked(int32_t parent) const {
        return parent >= 0 && static_cast<size_t>(parent >> 6) < hasKids_.size() &&
               ((hasKids_[parent >> 6] >> (parent & 63)) & 1) != 0;
    }
    // Calls visit(id) for each packed child of slot parent, ascending, marked ones too.
    template <typename Visit>
    void ForEachPacked(int32_t parent, const Visit& visit) const;

    bool filled_ = false;
    size_t mergeAfter_;
    int32_t slots_ = 0;  // the most slots a fill or link has named
    // The packing: hasKids_ marks the slots with packed children (a bit each). The marked slots
    // among the 64 of word w have kids_[blockStart_[w] .. blockStart_[w + 1]): the offsets of
    // each one's runs but the first's, then the runs of each in slot order (the layout is in
    // folder_children.cpp). live_ marks the ids whose packed link still holds.
    std::vector<uint64_t> hasKids_;
    std::vector<uint32_t> blockStart_;
    std::vector<uint8_t> kids_;
    std::vector<uint64_t> live_;
    size_t packedLinks_ = 0;  // links packed, marked or not
    size_t packedGone_ = 0;   // packed links since taken away
    // Links made since the packing: record id -> parent.
    std::unordered_map<int32_t, int32_t> waiting_;
    mutable uint64_t visited_ = 0;
};

}  // namespace tolvane
