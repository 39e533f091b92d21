// TableLock: the shared readers/writer lock of a LockedMemTable.
//
// Promises:
//  - readers never wait for each other, and a reader arriving while others read is admitted at
//    once even when a writer waits (a steady flow of overlapping reads can delay a writer);
//  - a writer waits until no reader and no other writer is inside, and keeps every other thread
//    out until it leaves;
//  - the writer is re-entrant: its thread may enter as writer again, and may enter and leave as a
//    reader without waiting; each enter needs its own leave;
//  - a read may be ended on another thread than the one that started it;
//  - no upgrade: a thread leaves its read before it asks for the write (asking while reading
//    waits for itself forever).
// No waiting is bounded by a time-out. Thread-safe; not copyable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tolvane {

class TableLock {
  public:
    TableLock() = default;
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

    void EnterRead();
    void LeaveRead();
    void EnterWrite();
    // Ends one level of the calling thread's write; ignored on a thread that is not the writer.
    void LeaveWrite();
    // How many writes have begun (nested enters count once). Steady while a read is held: two
    // equal answers under reads mean nothing was written in between.
    uint64_t Writes() const { return writes_.load(std::memory_order_acquire); }

  private:
    std::mutex guard_;
    std::condition_variable changed_;
    int64_t readers_ = 0;      // reads held by threads other than the writer
    std::thread::id writer_;   // the writer's thread, or none
    int64_t writerDepth_ = 0;  // the writer's nested enters
    int64_t writerReads_ = 0;  // reads the writer's thread took while writing
    std::atomic<uint64_t> writes_{0};
};

// Scoped holds of a TableLock. Not copyable.
class TableReadHold {
  public:
    explicit TableReadHold(TableLock& lock) : lock_(lock) { lock_.EnterRead(); }
    ~TableReadHold() { lock_.LeaveRead(); }
    TableReadHold(const TableReadHold&) = delete;
    TableReadHold& operator=(const TableReadHold&) = delete;

  private:
    TableLock& lock_;
};

class TableWriteHold {
  public:
    explicit TableWriteHold(TableLock& lock) : lock_(lock) { lock_.EnterWrite(); }
    ~TableWriteHold() { lock_.LeaveWrite(); }
    TableWriteHold(const TableWriteHold&) = delete;
    TableWriteHold& operator=(const TableWriteHold&) = delete;

  private:
    TableLock& lock_;
};

}  // namespace tolvane
