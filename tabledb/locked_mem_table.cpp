#include "tabledb/locked_mem_table.h"

namespace tolvane {

LockedMemTable::LockedMemTable() : lock_(std::make_shared<TableLock>()) {}

// Members go in reverse order: the table (and its write-back) first, then the lock share. The
// lock outlives the table either way, since a write-back must not run without it existing.
LockedMemTable::~LockedMemTable() = default;

void LockedMemTable::CopyFrom(const LockedMemTable& source) {
    if (&source == this) return;
    table_.CopyFrom(source.table_);
    lock_ = source.lock_;
}

}  // namespace tolvane
