#include "tabledb/table_lock.h"

namespace tolvane {

// One mutex and condition variable hold the whole state, so no thread ever waits while holding
// anything another thread needs: the lock cannot deadlock on its own promises. Reads are not
// tied to threads (a read may end elsewhere), except that the writer's own reads are counted
// apart so that they neither block it nor open the table to other threads.

void TableLock::EnterRead() {
    std::unique_lock hold(guard_);
    if (writerDepth_ > 0 && writer_ == std::this_thread::get_id()) {
        ++writerReads_;
        return;
    }
    changed_.wait(hold, [this] { return writerDepth_ == 0; });
    ++readers_;
}

void TableLock::LeaveRead() {
    std::lock_guard hold(guard_);
    if (writerDepth_ > 0 && writerReads_ > 0 && writer_ == std::this_thread::get_id()) {
        --writerReads_;
        return;
    }
    if (readers_ > 0) {
        if (--readers_ == 0) changed_.notify_all();
    } else if (writerReads_ > 0) {
        --writerReads_;  // a writer's read handed to another thread to end
    }
}

void TableLock::EnterWrite() {
    std::unique_lock hold(guard_);
    const auto self = std::this_thread::get_id();
    if (writerDepth_ > 0 && writer_ == self) {
        ++writerDepth_;
        return;
    }
    changed_.wait(hold, [this] { return writerDepth_ == 0 && readers_ == 0; });
    writer_ = self;
    writerDepth_ = 1;
    writes_.fetch_add(1, std::memory_order_acq_rel);
}

void TableLock::LeaveWrite() {
    std::lock_guard hold(guard_);
    if (writerDepth_ == 0 || writer_ != std::this_thread::get_id()) return;
    if (--writerDepth_ > 0) return;
    writer_ = std::thread::id();
    // Reads the writer still holds become ordinary reads: they keep other writers out.
    readers_ += writerReads_;
    writerReads_ = 0;
    changed_.notify_all();
}

}  // namespace tolvane
