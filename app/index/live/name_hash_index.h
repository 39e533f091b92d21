// The name-hash index: which file records have a given name hash.
//
// SortedIntArray keeps int32 values in order and tells a subscriber about every insertion and
// removal before it happens; 哈希值二分查找 keeps the 名称哈希值 of every record in one and the
// record ids, position for position, in a parallel array, so that a binary search and a short
// walk over equal neighbours find every record of a hash. Each (hash, record id) pair is held
// once; equal hashes may occur any number of times.
//
// The large run is held packed, six bytes a pair: the pairs are grouped by the high 16 bits of
// the hash (a table of 65,537 group starts), and each pair keeps the low 16 bits and the record
// id. A change costs a logarithm, not a move of the whole array: new pairs go into a small second
// pair of sorted arrays that is merged into the large run once it holds a few thousand, and a
// removed pair of the large run is marked in place and dropped at the next merge. Hashes() and
// RecordIds() merge first, so they always show every pair in one sorted run.
//
// Not thread-safe and takes no lock: the file-change manager fills it before the watcher starts
// and then uses it only on its own thread, inside the file table's writer lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "util/event_slot.h"

namespace tolvane {

class LockedMemTable;

class SortedIntArray {
  public:
    // (pass-through value, index, value), raised before the value goes in at index.
    using InsertingEvent = EventSlot<int32_t, int32_t, int32_t>;
    // (0, index, value), raised before the owner takes the value at index out.
    using RemovingEvent = EventSlot<int32_t, int32_t, int32_t>;

    explicit SortedIntArray(bool ascending = true) : ascending_(ascending) {}
    SortedIntArray(const SortedIntArray&) = delete;
    SortedIntArray& operator=(const SortedIntArray&) = delete;

    // The positions of every element equal to value, from one found by binary search outward
    // (n, n+1, n-1, n+2, ...). False, with positions untouched, when the value is absent.
    bool FindRange(int32_t value, std::vector<int32_t>& positions) const;
    // Inserts value at its place in the order, searching from hint; equal values stay together.
    // The array must not be empty (the owner appends the first value itself).
    void Insert(int32_t passThrough, int32_t hint, int32_t value);
    // Raises ValueInserting, then inserts value at index (clamped into the array).
    void InsertAt(int32_t passThrough, int32_t index, int32_t value);
    void NotifyRemoving(int32_t index, int32_t value) { removing_.Raise(0, index, value); }

    std::vector<int32_t>& Values() { return values_; }
    const std::vector<int32_t>& Values() const { return values_; }
    bool Ascending() const { return ascending_; }
    InsertingEvent& ValueInserting() { return inserting_; }
    RemovingEvent& ValueRemoving() { return removing_; }

  private:
    std::vector<int32_t> values_;
    bool ascending_;
    InsertingEvent inserting_;
    RemovingEvent removing_;
};

class 哈希值二分查找 {
  public:
    // New pairs wait in the small run, and removed ones stay marked, until either count reaches
    // mergeAfter (at least 1).
    explicit 哈希值二分查找(size_t mergeAfter = 4096)
        : mergeAfter_(std::max<size_t>(mergeAfter, 1)) {}
    哈希值二分查找(const 哈希值二分查找&) = delete;
    哈希值二分查找& operator=(const 哈希值二分查找&) = delete;

    // Fills the index from every live record of the table, under its read lock. A table that
    // cannot give its hashes is fatal: the user is told and the process ends.
    void 初始化(LockedMemTable& table);
    // Replaces the contents with the pairs (hashes[i], ids[i]) and sorts them by hash. Extra ids
    // beyond the hashes are dropped.
    void Fill(std::vector<int32_t> ids, const std::vector<int32_t>& hashes);

    // Adds one pair; a record id of -1 adds nothing.
    void Insert(int32_t hash, int32_t recordId);
    // Appends the record id of every pair of the hash to ids (kept as they were); false when the
    // hash is absent.
    bool FindAll(int32_t hash, std::vector<int32_t>& ids) const;
    // Removes the pair (TextCrc32 of name, recordId); false when there is none.
    bool Remove(std::u16string_view name, int32_t recordId);
    bool RemoveHash(int32_t hash, int32_t recordId);
    // Removes every pair (hash, record id) listed, as RemoveHash of each would, in one pass over
    // the index: a folder's removal takes its records' pairs out at once. Returns how many were
    // there.
    size_t RemovePairs(std::vector<std::pair<int32_t, int32_t>> pairs);

    size_t Size() const { return main_.ids.size() - marked_ + recent_.ids.size(); }
    // Every pair's hash and record id, position for position, in hash order.
    std::vector<int32_t> Hashes() const;
    std::vector<int32_t> RecordIds() const;
    // The bytes its arrays hold (for memory figures).
    size_t BytesUsed() const;

  private:
    // Sorted hashes and their record ids, position for position.
    struct Run {
        Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        void Insert(int32_t hash, int32_t recordId);
        // Appends the live record ids of the hash; false when the hash is absent.
        bool FindAll(int32_t hash, std::vector<int32_t>& ids) const;
        // The position of the pair, -1 when there is none.
        int32_t Find(int32_t hash, int32_t recordId) const;

        std::vector<int32_t> ids;
        SortedIntArray hashes;
    };

    // The packed run: the pairs whose hash key (the hash with its sign bit flipped, so that
    // unsigned order is the hashes' order) has high half g lie at [groupStart[g],
    // groupStart[g + 1]), ordered by the low half, low[p] and ids[p] position for position.
    // groupStart is empty while there are no pairs.
    struct Packed {
        std::vector<uint32_t> groupStart;
        std::vector<uint16_t> low;
        std::vector<int32_t> ids;
        // The positions of the pairs of the hash.
        std::pair<size_t, size_t> Range(int32_t hash) const;
        // The position of the pair, -1 when there is none.
        int64_t Find(int32_t hash, int32_t recordId) const;
    };

    // Takes the pair out of the recent run, or marks it removed in the main one.
    bool RemovePair(int32_t hash, int32_t recordId);
    // Moves the recent pairs into the main run and drops its marked ones; the logical contents
    // stay as they are, hence const.
    void Merge() const;
    void MergeWhenDue();

    mutable Packed main_;
    mutable Run recent_;
    mutable size_t marked_ = 0;  // removed pairs still standing in main_, their id kRemovedId
    size_t mergeAfter_;
};

// The stored name hash of a name: TextCrc32 as a signed value.
int32_t NameHashOf(std::u16string_view name);

}  // namespace tolvane
