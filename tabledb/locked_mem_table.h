// LockedMemTable: a MemTable together with the TableLock that every access to it goes through.
//
// The table's operations take no lock themselves: callers hold a read (getters, record counts,
// scans, sorting) or the write (everything that changes the table, saving and loading included)
// around them. Copies share one lock, so they block each other. The lock is thread-safe; the
// table is guarded only by callers that use it. Not copyable; CopyFrom is explicit.
#pragma once

#include <memory>

#include "tabledb/mem_table.h"
#include "tabledb/table_lock.h"

namespace tolvane {

class LockedMemTable {
  public:
    // An empty table with a lock of its own.
    LockedMemTable();
    // Drops this table's share of the lock, then destroys the table (with its write-back).
    ~LockedMemTable();
    LockedMemTable(const LockedMemTable&) = delete;
    LockedMemTable& operator=(const LockedMemTable&) = delete;

    // Makes this table a copy of `source`'s table that shares `source`'s lock (its own share is
    // dropped). The caller holds `source`'s lock for reading and this one's for writing.
    void CopyFrom(const LockedMemTable& source);

    MemTable& Table() { return table_; }
    const MemTable& Table() const { return table_; }
    TableLock& Lock() const { return *lock_; }

  private:
    std::shared_ptr<TableLock> lock_;
    MemTable table_;
};

}  // namespace tolvane
