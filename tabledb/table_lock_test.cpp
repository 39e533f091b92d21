/*
 * Checks the promises of TableLock by running real threads through chosen interleavings. Each test
 * orders its threads with Steps marks and waits, and stores in atomics what a thread saw at the
 * moment it got in. A flag that still holds the value set before a hold was taken proves that the
 * thread did not enter early. A WaitFor that times out fails its EXPECT or ASSERT instead of
 * hanging the test. The last test makes the same checks through the lock shared by copied
 * LockedMemTable objects.
 */
#include "tabledb/table_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tabledb/locked_mem_table.h"

namespace tolvane {
namespace {

// Named steps that threads announce and wait for, with a generous time-out.
class Steps {
  public:
    void Mark(int step) {
        std::lock_guard hold(mutex_);
        // Each step is one bit of done_, so steps run from 0 to 31, and marking a step twice
        // changes nothing.
        done_ |= 1u << step;
        changed_.notify_all();
    }
    bool WaitFor(int step) {
        std::unique_lock hold(mutex_);
        // Returns false when the step is not marked within 20 seconds; a step marked before the
        // call returns at once.
        return changed_.wait_for(hold, std::chrono::seconds(20),
                                 [&] { return (done_ & (1u << step)) != 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned done_ = 0;
};

TEST(TableLock, ReadersOverlapEvenWhileAWriterWaits) {
    TableLock lock;
    Steps steps;
    std::atomic<int> readersInside{0};
    std::atomic<int> insideWhenWriterEntered{-1};
    enum { kFirstIn, kWriterAsks, kSecondIn, kRelease };

    std::thread first([&] {
        lock.EnterRead();
        ++readersInside;
        steps.Mark(kFirstIn);
        steps.WaitFor(kRelease);
        --readersInside;
        lock.LeaveRead();
    });
    ASSERT_TRUE(steps.WaitFor(kFirstIn));
    std::thread writer([&] {
        // Marked before EnterWrite, so the writer may not be waiting yet when the second reader
        // enters; either way that reader must not wait.
        steps.Mark(kWriterAsks);
        lock.EnterWrite();
        insideWhenWriterEntered = readersInside.load();
        lock.LeaveWrite();
    });
    ASSERT_TRUE(steps.WaitFor(kWriterAsks));
    // A second reader is admitted at once, although a writer is waiting.
    std::thread second([&] {
        lock.EnterRead();
        ++readersInside;
        steps.Mark(kSecondIn);
        steps.WaitFor(kRelease);
        --readersInside;
        lock.LeaveRead();
    });
    EXPECT_TRUE(steps.WaitFor(kSecondIn));
    // Still -1: the writer has not got in while the first reader holds its read.
    EXPECT_EQ(insideWhenWriterEntered, -1);
    steps.Mark(kRelease);
    first.join();
    second.join();
    writer.join();
    // Both readers lower readersInside before their LeaveRead, so a writer admitted only after
    // both reads end records 0.
    EXPECT_EQ(insideWhenWriterEntered, 0) << "the writer waited until both readers left";
}

TEST(TableLock, ReadEndedOnAnotherThreadFreesTheWriter) {
    TableLock lock;
    Steps steps;
    std::atomic<bool> readHeld{true};
    std::atomic<bool> writerSawRead{false};
    enum { kWriterIn };

    // This thread ends before the read does, so the read is left to be ended by another thread.
    std::thread([&] { lock.EnterRead(); }).join();
    std::thread writer([&] {
        lock.EnterWrite();
        writerSawRead = readHeld.load();
        steps.Mark(kWriterIn);
        lock.LeaveWrite();
    });
    std::thread([&] {
        // Cleared before LeaveRead, whose mutex orders it before the writer's entry; a writer that
        // got in early would see true.
        readHeld = false;
        lock.LeaveRead();
    }).join();
    EXPECT_TRUE(steps.WaitFor(kWriterIn));
    writer.join();
    EXPECT_FALSE(writerSawRead);
}

// The writer's thread reads without waiting, and its nested reads never let another thread in.
TEST(TableLock, WriterNestsReadsAndWritesAndKeepsOthersOut) {
    TableLock lock;
    Steps steps;
    std::atomic<bool> writing{false};
    std::atomic<bool> readerSawWriter{false};
    enum { kNested, kReaderAsks, kReaderIn };

    std::thread writer([&] {
        lock.EnterWrite();
        writing = true;
        lock.EnterRead();
        lock.EnterWrite();
        lock.EnterRead();
        lock.LeaveRead();
        lock.LeaveWrite();
        steps.Mark(kNested);
        steps.WaitFor(kReaderAsks);
        // The outer read ends while the write is still held, so no read of the writer is left over
        // to become an ordinary read when the write ends.
        lock.LeaveRead();
        writing = false;
        lock.LeaveWrite();
    });
    ASSERT_TRUE(steps.WaitFor(kNested)) << "a nested enter blocked its own thread";
    std::thread reader([&] {
        steps.Mark(kReaderAsks);
        // The reader may ask before or after the writer leaves; in both cases it must see writing
        // as false.
        lock.EnterRead();
        readerSawWriter = writing.load();
        steps.Mark(kReaderIn);
        lock.LeaveRead();
    });
    EXPECT_TRUE(steps.WaitFor(kReaderIn));
    writer.join();
    reader.join();
    EXPECT_FALSE(readerSawWriter);
}

// A read taken inside a write outlasts it: it keeps writers out, not readers.
TEST(TableLock, AReadTakenWhileWritingOutlastsTheWrite) {
    TableLock lock;
    Steps steps;
    std::atomic<bool> readHeld{false};
    std::atomic<bool> writerSawRead{false};
    enum { kWriterIn };

    lock.EnterWrite();
    lock.EnterRead();
    readHeld = true;
    // Leaving the write moves the one read the writer took into the ordinary reader count.
    lock.LeaveWrite();
    std::thread([&] {
        lock.EnterRead();  // a plain read now: other readers pass
        lock.LeaveRead();
    }).join();
    std::thread writer([&] {
        lock.EnterWrite();
        writerSawRead = readHeld.load();
        steps.Mark(kWriterIn);
        lock.LeaveWrite();
    });
    readHeld = false;
    // This read, taken by the main thread while it was the writer, now ends as an ordinary read:
    // the count drops to zero and the waiting writer gets in.
    lock.LeaveRead();
    EXPECT_TRUE(steps.WaitFor(kWriterIn));
    writer.join();
    EXPECT_FALSE(writerSawRead);
}

TEST(LockedMemTable, CopiesShareOneLock) {
    LockedMemTable source;
    source.Table().AddField(u"n", FieldTypeInt32, 0);
    int32_t seven = 7;
    source.Table().SetValue(source.Table().NewRecordId(), 0, &seven, 4);

    Steps steps;
    std::atomic<bool> writing{false};
    std::atomic<bool> readerSawWriter{false};
    enum { kReaderIn };
    {
        LockedMemTable copy;
        copy.CopyFrom(source);
        // The copy's Lock is the source's very object, not an equal one.
        EXPECT_EQ(&copy.Lock(), &source.Lock());
        EXPECT_EQ(copy.Table().GetInt32(0, 0), 7);

        // A write held through the source must keep out a read asked for through the copy.
        source.Lock().EnterWrite();
        writing = true;
        std::thread reader([&] {
            copy.Lock().EnterRead();
            readerSawWriter = writing.load();
            steps.Mark(kReaderIn);
            copy.Lock().LeaveRead();
        });
        writing = false;
        source.Lock().LeaveWrite();
        EXPECT_TRUE(steps.WaitFor(kReaderIn));
        reader.join();
        EXPECT_FALSE(readerSawWriter);
    }
    // The copy is gone; the source's lock still works.
    TableWriteHold write(source.Lock());
    // The same thread reads under its own write without waiting; the holds end in reverse order,
    // the read first.
    TableReadHold nested(source.Lock());
    EXPECT_EQ(source.Table().GetInt32(0, 0), 7);
}

}  // namespace
}  // namespace tolvane
