// FolderChildren: which records of the file table name each record as their parent, so that the
// records below a folder are found by going through that folder's subtree alone, never the whole
// table.
//
// It mirrors the 父索引 column of the live records exactly: a live record whose parent is slot p
// is a child of p, whether or not p holds a record (an id that is reused takes over the records
// that still name it, as the column says). Each record keeps its children in a list linked
// through per-slot arrays, so linking, unlinking and moving a record cost the same for any folder
// size. The owner keeps it in step with every record it adds, deletes or moves; until it is
// filled it keeps nothing, and those calls do nothing (the fill reads the table as it then is).
//
// Not thread-safe: the file-change manager fills and changes it on its own thread, under the file
// table's writer lock (filling under the reader lock). Not copyable.
#pragma once

#include <cstdint>
#include <vector>

namespace tolvane {

struct FileColumns;

class FolderChildren {
  public:
    FolderChildren() = default;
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
    // Record id is deleted: it leaves its parent's children. Its own children stay with its slot.
    void Unlink(int32_t id);

    // Appends every record below record id, at any depth, in slot order; a chain that comes back
    // to id (a damaged table) ends there.
    void CollectBelow(int32_t id, std::vector<int32_t>& ids) const;

    // Records the collects have gone through so far, in all (for tests that check the work done).
    uint64_t Visited() const { return visited_; }

  private:
    static constexpr int32_t kNone = -1;
    void EnsureSlots(int32_t slots);

    bool filled_ = false;
    // Per slot (12 bytes): its first child, and its siblings before and after it in its parent's
    // list; the first child's "before" marks its parent instead (kNone: not linked).
    std::vector<int32_t> first_;
    std::vector<int32_t> prev_;
    std::vector<int32_t> next_;
    mutable uint64_t visited_ = 0;
};

}  // namespace tolvane
