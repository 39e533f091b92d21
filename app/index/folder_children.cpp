#include "app/index/folder_children.h"

#include <algorithm>

#include "app/index/file_table.h"

namespace tolvane {

namespace {

// A first child's prev_ names its parent instead of a sibling: -2 - parent, which is below kNone
// (-1) for every parent a table can have (slots stay below INT32_MAX).
int32_t ParentMark(int32_t parent) {
    return -2 - parent;
}
int32_t MarkedParent(int32_t mark) {
    return -2 - mark;
}

}  // namespace

void FolderChildren::EnsureSlots(int32_t slots) {
    if (static_cast<size_t>(slots) <= first_.size()) return;
    // Grown by half at least, as the table grows one slot at a time.
    const size_t size = std::max(static_cast<size_t>(slots), first_.size() + first_.size() / 2);
    first_.resize(size, kNone);
    prev_.resize(size, kNone);
    next_.resize(size, kNone);
}

void FolderChildren::Clear() {
    filled_ = false;
    first_ = {};
    prev_ = {};
    next_ = {};
}

void FolderChildren::Fill(const FileColumns& columns) {
    Clear();
    filled_ = true;
    EnsureSlots(columns.slotCount);
    // Linked from the highest id down, so that each list starts in slot order.
    for (int32_t id = columns.slotCount - 1; id >= 0; --id) {
        if (!columns.IsLive(id)) continue;
        Link(id, columns.Parent(id), columns.slotCount);
    }
}

void FolderChildren::Link(int32_t id, int32_t parent, int32_t slots) {
    if (!filled_ || id < 0) return;
    Unlink(id);
    if (parent < 0 || parent >= slots) return;
    EnsureSlots(std::max(id, parent) + 1);
    prev_[id] = ParentMark(parent);
    next_[id] = first_[parent];
    if (next_[id] != kNone) prev_[next_[id]] = id;
    first_[parent] = id;
}

void FolderChildren::Unlink(int32_t id) {
    if (!filled_ || id < 0 || static_cast<size_t>(id) >= prev_.size()) return;
    const int32_t prev = prev_[id];
    if (prev == kNone) return;  // not linked
    if (prev >= 0) {
        next_[prev] = next_[id];
    } else {
        first_[MarkedParent(prev)] = next_[id];
    }
    // The next sibling takes over the place, the parent's mark included.
    if (next_[id] != kNone) prev_[next_[id]] = prev;
    prev_[id] = next_[id] = kNone;
}

void FolderChildren::CollectBelow(int32_t id, std::vector<int32_t>& ids) const {
    if (id < 0 || static_cast<size_t>(id) >= first_.size()) return;
    const size_t from = ids.size();
    // Each record is in one list only, so a walk down the lists meets each record once; only a
    // chain that leads back to id could bring the walk round again.
    std::vector<int32_t> pending{id};
    while (!pending.empty()) {
        const int32_t folder = pending.back();
        pending.pop_back();
        for (int32_t child = first_[folder]; child != kNone; child = next_[child]) {
            ++visited_;
            if (child == id) continue;
            ids.push_back(child);
            if (first_[child] != kNone) pending.push_back(child);
        }
    }
    std::sort(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.end());
}

}  // namespace tolvane
