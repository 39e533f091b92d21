// The name-hash index: which file records have a given name hash.
//
// The file table already holds every record's 名称哈希值, so the index keeps only record ids,
// four bytes each: 哈希值二分查找 groups them by the high bits of their hash (a table of group
// starts, the number of groups a power of two sized to a dozen or so ids per group), ids in
// ascending order within a group. A query reads the hash's group and keeps the ids whose hash in
// the table's column equals the one asked for; a removal names (hash, record id) and takes one
// entry of that id out of the hash's group, whatever the column holds by then, so a record whose
// name changed leaves under its old hash. The owner keeps one entry per record, under the hash
// the column holds once its change is stored.
//
// A change costs a logarithm or a group, not a move of the whole array: new entries go into a
// small sorted run that is merged into the large one once it holds a few thousand, and a removed
// entry of the large run is marked in place and dropped at the next merge. A merge also sizes the
// groups to the entry count again, reading the column for the hash bits a finer grouping needs.
//
// Not thread-safe and takes no lock: the file-change manager fills it before the watcher starts
// and then uses it only on its own thread, inside the file table's writer lock (which the column
// needs too).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

class LockedMemTable;

class 哈希值二分查找 {
  public:
    // The current name hash of every record, by id (ids past its end have none); called under
    // the same lock as the index's own calls, each time it reads.
    using HashColumn = std::function<std::span<const int32_t>()>;

    // New entries wait in the small run, and removed ones stay marked, until either count
    // reaches mergeAfter (at least 1).
    explicit 哈希值二分查找(HashColumn column, size_t mergeAfter = 4096)
        : column_(std::move(column)), mergeAfter_(std::max<size_t>(mergeAfter, 1)) {}
    哈希值二分查找(const 哈希值二分查找&) = delete;
    哈希值二分查找& operator=(const 哈希值二分查找&) = delete;

    // Fills the index from every live record of the table, under its read lock. A table that
    // cannot give its hashes is fatal: the user is told and the process ends.
    void 初始化(LockedMemTable& table);
    // Replaces the contents with the records ids[i], each under hashes[i]. Extra ids beyond the
    // hashes, and negative ids, are dropped.
    void Fill(std::vector<int32_t> ids, const std::vector<int32_t>& hashes);
    // Replaces the contents with every live slot below slotCount (bit id of live set) under its
    // cell of the column.
    void FillLive(int32_t slotCount, const uint64_t* live, std::span<const int32_t> column);

    // Adds an entry of the record under the hash; a negative record id adds nothing.
    void Insert(int32_t hash, int32_t recordId);
    // Adds every pair (hash, record id) listed, as Insert of each would, merging once: a tree
    // added at once costs a pass over the index, not one per few thousand entries.
    void InsertPairs(const std::vector<std::pair<int32_t, int32_t>>& pairs);
    // Appends to ids (kept as they were), once each, every record of the hash's group whose hash
    // in the column is the hash, and any id of the group past the column's end (a fault the
    // caller reports); false when there is none.
    bool FindAll(int32_t hash, std::vector<int32_t>& ids) const;
    // Takes one entry of the record out of the group of the hash (of name, TextCrc32); false
    // when that group holds none.
    bool Remove(std::u16string_view name, int32_t recordId);
    bool RemoveHash(int32_t hash, int32_t recordId);
    // Removes every pair (hash, record id) listed, as RemoveHash of each would, in one pass over
    // the index: a folder's removal takes its records out at once. Returns how many were there.
    size_t RemovePairs(std::vector<std::pair<int32_t, int32_t>> pairs);

    // The entries held.
    size_t Size() const { return main_.ids.size() - marked_ + recent_.size(); }
    // The entries of the record in the group of the hash.
    size_t Count(int32_t hash, int32_t recordId) const;
    // Every entry's record id, in the index's order (by group, then id).
    std::vector<int32_t> RecordIds() const;
    // The bytes its arrays hold (for memory figures).
    size_t BytesUsed() const;

  private:
    // The large run: the ids of group g lie at [groupStart[g], groupStart[g + 1]), ascending;
    // a marked (removed) entry keeps its id with the sign bit set. groupStart is empty while
    // there are no entries.
    struct Packed {
        std::vector<uint32_t> groupStart;
        std::vector<int32_t> ids;
        int groupBits = 0;  // 1 << groupBits groups

        uint32_t GroupOf(int32_t hash) const;
        std::pair<size_t, size_t> Range(uint32_t group) const;
        // The position of an unmarked entry of the id in the group, -1 when there is none.
        int64_t Find(uint32_t group, int32_t recordId) const;
    };
    // A pending entry: its group in the large run's grouping in the high half, its id in the
    // low one, so that the order of the values is that of (group, id).
    using Pending = uint64_t;

    // Fills from forEach(take), which calls take(id, hash) for every entry, the same each time.
    template <typename ForEach>
    void FillWith(const ForEach& forEach);
    // Takes an entry out of the recent run, or marks one removed in the main one.
    bool RemovePair(int32_t hash, int32_t recordId);
    // Moves the recent entries into the main run, drops its marked ones and sizes the groups to
    // the entry count; the logical contents stay as they are, hence const.
    void Merge() const;
    void MergeWhenDue();
    // Regroups the main run (no marked entries, no recent ones) into 1 << bits groups.
    void Regroup(int bits) const;

    HashColumn column_;
    mutable Packed main_;
    mutable std::vector<Pending> recent_;  // sorted
    mutable size_t marked_ = 0;            // removed entries still standing in main_
    size_t mergeAfter_;
};

// The stored name hash of a name: TextCrc32 as a signed value.
int32_t NameHashOf(std::u16string_view name);

// The file table's 名称哈希值 column (FileTable), for the index of the running program.
哈希值二分查找::HashColumn FileTableHashes();

}  // namespace tolvane
