// 文件变化管理: keeps the file table current while the program runs.
//
// It owns the directory watcher, the name-hash index, the children index (so that a folder's
// removal, move or refresh goes through its own subtree only), the change queue and a thread of
// its own.
// The watcher's thread only packs each change into a queue item; the manager's thread takes the
// items in order and applies each to FileTable and the index under the table's writer lock, then
// brings SortOrderIds and the visible result list up to date (after releasing that lock).
// Changes that pile up for one folder collapse: past kFolderQueueLimit of them waiting, the
// folder's further changes (and those below it) are dropped and the folder is compared with the
// disk once instead, so the queue stays bounded by the tree however fast changes come. A change
// that does not fit the records (an entry named by a place it had left) has the nearest folder
// the index holds compared with the disk once the queue is empty, before it counts as drained.
// A folder that comparison could not settle is compared again later, a few times, each once the
// next change has come in or after a pause that grows (CompareMisfitsAgain); the queue counts as
// drained while such a re-check waits.
//
// Thread-safety: Start, the stop calls and QueueEvent may be called from any thread; the
// handlers and _置文件或目录 run on the manager's thread (tests call them directly while the
// thread is not running) with FileTable's writer lock held. Not copyable.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/index/live/directory_watcher.h"
#include "app/index/live/folder_children.h"
#include "app/index/live/name_hash_index.h"
#include "util/blob_queue.h"

namespace tolvane {

class 文件变化管理 {
  public:
    // The watcher gets the backend factory (tests pass a fake; the default picks the system's).
    explicit 文件变化管理(DirectoryWatcher::BackendFactory factory = {});
    // Detaches from the watcher first (later change events are dropped), then stops the thread
    // and the watcher.
    virtual ~文件变化管理();
    文件变化管理(const 文件变化管理&) = delete;
    文件变化管理& operator=(const 文件变化管理&) = delete;

    // Starts the manager's thread, watches every index root, fills the name-hash index from
    // FileTable and starts the watcher. 1 when the watcher started, 0 otherwise. Without
    // `watch` nothing is watched: only the changes queued by others are applied (1).
    int32_t Start(const std::vector<std::u16string>& roots, bool watch = true);

    // Changes of entries of one folder that may wait at once before the folder collapses.
    static constexpr int64_t kFolderQueueLimit = 256;

    // The watcher's change handler: queues the change, or drops it when its folder (or one above)
    // has collapsed, queueing that folder's comparison with the disk (kWatchRelist) once. A
    // root's comparison (kWatchRescan) waiting in the queue takes the place of every later change
    // below that root, another comparison of it included. Always 0.
    int32_t QueueEvent(int32_t action, int32_t isDirectoryWatch, const std::u16string& path,
                       const std::u16string& newPath);

    // Queues the files of `folder` (a full path, no final "/") whose size or time a comparison
    // with the disk found changed, as one change. Dropped, as QueueEvent drops changes, while
    // the folder has collapsed. Applied as each file's kWatchModified would be, its record taken
    // by the id when that still names it, else by its path. What the comparison's lookup gave is
    // stored as it is while WatchEvents() still reads `watchEventsBefore` (taken before the
    // comparison looked anything up): a file changed since then has brought a change event, and
    // with one seen each file is looked up again, as the disk may have moved on.
    void QueueModifiedFiles(const std::u16string& folder, const std::vector<ModifiedFile>& files,
                            uint64_t watchEventsBefore);
    // The change events the watcher has reported so far.
    uint64_t WatchEvents() const { return watchEvents_.load(); }

    // The exit sequence: stops the manager's thread (waiting for it), then the watcher, then
    // drops what is still queued. The change being applied hears the request within one folder
    // of a walk or listing (a rescan or a new tree), leaving the index short of it. The folders
    // of the changes left unapplied (that one included) are marked unconfirmed in FileTable
    // (kUnconfirmedFolderSize), as the catch-up marks what it has not confirmed, and so are the
    // folders still to be compared for changes that did not fit (a re-check waiting included,
    // which the end does not wait for): the next comparison with the disk lists them again (a
    // changed folder with everything below it), so a table saved now never passes for one that
    // is up to date there.
    void Stop();
    void StopThread();

    // True once StopThread was called (until the next Start); the long loops of the manager's
    // changes end early when it is.
    bool StopRequested() const { return stopSource_.stop_requested(); }

    // Waits until every queued change has been applied, at most `timeoutMs`; true when drained.
    // A folder's re-check that waits for its pause (CompareMisfitsAgain) is not waited for: it
    // is queued when it is due, and the queue is drained again once it has been applied.
    bool WaitUntilDrained(int64_t timeoutMs);
    // Waits until every change queued before the call has been applied, the new folders among
    // them read (true), or a stop is requested through `stop` (false), however long that takes:
    // the stop wakes the wait at once. Changes queued after the call are not waited for, so a
    // stream of them that never pauses holds it up only as long as the manager takes to reach
    // the last change queued before it.
    bool WaitUntilApplied(std::stop_token stop);

    DirectoryWatcher& Watcher() { return watcher_; }
    哈希值二分查找& Index() { return index_; }
    // The children index, filled from FileTable when it is not yet (Start fills it; tests that
    // fill the name-hash index themselves get it on first use). Under the table's lock.
    FolderChildren& Children();
    BlobQueue& Queue() { return queue_; }

    // The handlers, each returning the affected record id or -1. A folder renamed (or moved in
    // from an unknown place) has what lies below it brought in line with the disk by ApplyChange
    // once it has let the writer lock go.
    int32_t HandleAdded(const std::u16string& path, int32_t isDirectory);
    int32_t HandleFileRemoved(const std::u16string& path);
    int32_t HandleDirectoryRemoved(const std::u16string& path, std::vector<int32_t>& ids);
    // `listed`: the folder at path was read in full (kWatchListed), so its record may pass for
    // up to date; a folder marked unconfirmed otherwise keeps its mark.
    int32_t HandleModified(const std::u16string& path, int32_t isDirectory, bool listed = false);
    int32_t HandleDirectoryRenamed(const std::u16string& oldPath, const std::u16string& newPath);
    int32_t HandleFileRenamed(const std::u16string& oldPath, const std::u16string& newPath);
    // The entry that was at path (a folder when isDirectory is 1) and the one that was at
    // otherPath swapped places: each record takes the other's name and folder, and a folder's
    // contents are brought in line with the disk; a side without a record is read from the disk.
    int32_t HandleExchanged(const std::u16string& path, const std::u16string& otherPath,
                            int32_t isDirectory);

    // Writes one record from the entry at path: with add 1 a new record (id ignored), with add 0
    // record id again, keeping its 父索引 unless parent is given (not -2). A new entry that is
    // there but cannot be looked up gets no size or time, its folder marked unconfirmed. The
    // record id, or -1 when the entry is gone (or is now of the other kind: a folder where the
    // change saw a file, or the reverse), its folder unknown or the store failed; with
    // renaming set, a rewritten record whose entry is gone takes the new name with its old data.
    int32_t _置文件或目录(int32_t add, int32_t id, const std::u16string& path, int32_t isDirectory,
                          int32_t parent = -2, int32_t renaming = 0);

    // Applies one change: the handler under the writer lock, then the sort order and the result
    // list; a rescan (kWatchRescan) compares the root at path with the disk and applies what
    // differs as such changes, one by one. A root that changed (kWatchRootChanged) is an index
    // root from then on: it gets its root record when it has none, the records another root
    // held of its folder go (that root's walk skips it now), and it is compared with the disk
    // as a rescan, without a word. A root that went (kWatchRootGone) loses its records, and its
    // folder is indexed as what it is now, a folder of the root holding it (if any). A folder
    // listed only in part (kWatchUnread) keeps its record, marked unconfirmed, as do the
    // folders a comparison or a new folder's listing could not read in full; entries a listing
    // did not give are removed only once their lookup says they are not there. A folder a
    // comparison found new (kWatchAddedTree) is read whole, as a build reads it; a run of them,
    // while more changes wait, in one walk (AddTrees). Throws what a handler throws. Virtual so
    // that tests can inject a fault. While the manager's thread has more changes waiting, the removals of a
    // run of them leave the sort order and the result list together, at the run's end (each
    // leaving is a pass over lists of every record: one per file made deleting a large tree
    // take minutes, the deleted files still listed meanwhile).
    virtual void ApplyChange(int32_t action, bool isDirectory, const std::u16string& path,
                             const std::u16string& newPath);

  protected:
    // Size, last write (an automation date) and kind of the entry at path, as GetFileTimes gives
    // them; false when it is not there. Virtual so that tests can change the disk between lookups.
    virtual bool LookUpEntry(const std::u16string& path, int64_t* size, double* written,
                             bool* isDirectory);

  private:
    void 线程类_线程运行();
    int32_t HandleRenamed(const std::u16string& oldPath, const std::u16string& newPath,
                          int32_t isDirectory);
    void RenameFallback(const std::u16string& oldPath, const std::u16string& newPath,
                        int32_t isDirectory);
    // Under the writer lock, after a change that named `path`, an entry there now (`present`) or
    // one that went: where the folder's file system takes names that differ only in letter case
    // for one entry, the folder's records of the name in any letter case are brought in line
    // with the spellings its listing gives (a record of a spelling gone goes, one listed is
    // written again or made). Nothing where letter case counts, which a lookup in other letter
    // case tells.
    void FollowOtherSpellings(const std::u16string& path, bool present);
    // Removes the record at path (a folder with everything below it), noting the ids removed.
    void RemoveRecordAt(const std::u16string& path, int32_t isDirectory);
    // Adds what the folder holds that has no record, listed without the lock and entered a step
    // at a time. Nothing for a folder on another file system than the one holding it.
    void AddFolderContents(const std::u16string& folderPath);
    // Folders found new (kWatchAddedTree): walked together, in one walk, and made into records
    // as a build makes a root's, the walk without a lock and each record under a writer hold of
    // its own, so that searches go on meanwhile. One known already gets what it lacks
    // (AddFolderContents).
    void AddTrees(const std::vector<std::u16string>& paths);
    // Applies a kWatchModifiedFiles item (QueueModifiedFiles).
    void ApplyModifiedFiles(const KeyValueList& item);
    // Under the writer lock: whether record id is `folder` or lies below it (a loop counts).
    bool IsAtOrBelow(int32_t id, int32_t folder) const;
    // Brings the records below a folder in line with the disk after the folder was renamed
    // (from oldFolderPath, when given: their priorities follow the new path), then adds what it
    // holds that has no record. Takes the lock itself, a step at a time.
    void RefreshBelow(int32_t folderId, const std::u16string& folderPath,
                      const std::u16string& oldFolderPath);
    // The records in the folder at folderPath (not below) whose entries are gone from it, or are
    // of the other kind now, as lookups made without the lock find them; none when the index
    // holds no folder there.
    std::vector<int32_t> ChildrenGone(const std::u16string& folderPath);
    // Runs the refreshes the handlers asked for (refreshes_), once ApplyChange has let the
    // writer lock go.
    void RunRefreshes();
    struct Refresh {
        int32_t folderId;  // -1: a folder without records below it (new): its contents are added
        std::u16string path;
        std::u16string oldPath;
    };
    std::vector<Refresh> refreshes_;  // the manager's thread only
    // Under the writer lock: a change that does not fit the records (a rename or a swap whose
    // entry has no record at its old place, an entry on the disk whose folder or own record the
    // index lacks) shows that the changes before it named some entries by places they had left:
    // the nearest folder the index holds at or above `folder` is compared with the disk once the
    // queue is empty (what differs elsewhere is found by its own later changes).
    void NoteMisfit(const std::u16string& folder);
    // Folders a live listing could not read in full, left unconfirmed: those this user may list
    // (they changed while they were read) are noted as misfits. Takes the lock itself.
    void NoteUnread(const std::vector<std::u16string>& folders);
    // The paths of the folders NoteMisfit noted, where their records are now (takes the table's
    // reader lock).
    std::vector<std::u16string> MisfitPaths() const;
    // Queues the comparison of each of those folders, under lock_.
    void QueueMisfitComparisons(std::vector<std::u16string> folders);
    // A comparison made for changes that did not fit left these folders unconfirmed (they
    // changed while it read them) or did not find them at their paths (changes not yet applied,
    // or not yet read by a watcher that is behind, moved them): each is compared again, wherever
    // its record is then, once the queue is empty after a change queued after the comparison
    // (the `comparison`-th item pushed) was applied, the watcher's or a catch-up's, or after a
    // pause (kMisfitRecheckPauses, one longer each time), whichever comes first; up to
    // kMisfitRechecks times until the queue is empty with no misfit and no re-check waiting.
    // Then it is left to the next catch-up. A re-check never holds up the queue: it waits
    // outside it, and the end lists its folder again (Stop).
    void CompareMisfitsAgain(const std::vector<std::u16string>& folders, uint64_t comparison);
    // Under lock_ (held by `lock`, let go meanwhile), the queue empty: the folders whose re-check
    // is due join the misfits, and the comparisons of the misfits are queued.
    void QueueMisfitComparisonsWhenIdle(std::unique_lock<std::mutex>& lock);
    // When the first re-check that waits is due (time_point::max() when none waits).
    std::chrono::steady_clock::time_point NextRecheck() const;
    std::vector<int32_t> misfits_;  // folder records; the manager's thread only
    struct Recheck {
        int done = 0;          // re-checks taken since the last quiet drain
        bool waiting = false;  // the next one waits for a change or for `due`
        std::chrono::steady_clock::time_point due;
        uint64_t after = 0;  // a change pushed after this item (lastChangePushed_) is news
    };
    std::unordered_map<int32_t, Recheck> rechecks_;  // by folder record; the manager's thread only
    static constexpr int kMisfitRechecks = 4;
    static constexpr std::chrono::milliseconds kMisfitRecheckPauses[kMisfitRechecks] = {
        std::chrono::milliseconds(50), std::chrono::milliseconds(200), std::chrono::seconds(1),
        std::chrono::seconds(5)};
    bool comparingMisfits_ = false;  // misfit comparisons were queued since the last quiet drain
    bool comparing_ = false;  // a comparison with the disk is being applied: its misfits are its own
    bool confirming_ = false;  // a folder read in full is being stored (kWatchListed)
    // Deletes record id with every record below it, taking their index pairs with them.
    void RemoveSubtree(int32_t id);
    // Deletes the records, taking their name-hash pairs (in one pass) and children links along.
    void DeleteRecords(const std::vector<int32_t>& ids);
    // Changes below a root were lost: compares the root with the disk (CompareBelow). Says so
    // once per manager, unless quiet.
    void Rescan(const std::u16string& rootPath, bool quiet = false);
    void ApplyRootChange(int32_t action, const std::u16string& rootPath);
    // Under the writer lock: adds the record of the index root `rootName` (as RootName gives
    // it) when its folder is there; its id or -1.
    int32_t AddRootRecord(const std::u16string& rootName);
    // Walks the folder at path, a root or a folder inside one (without a lock), compares it with
    // the records below its record (under the reader lock) and applies the differences as
    // removals, additions and modifications (folders' times included). A folder that is not
    // one on the disk now, has no record, or is a mount point is left to its own changes.
    void CompareBelow(const std::u16string& path, bool isRoot);
    // Under lock_: whether changes in `folder` (a path with a final "/") are dropped now.
    bool Collapsed(const std::u16string& folder) const;
    // The folders the changes of one queue item touch: those whose entries it changes, and the
    // folders it names (whose whole contents it may change).
    static void NoteTouchedFolders(const KeyValueList& item, std::vector<std::u16string>& shallow,
                                   std::vector<std::u16string>& deep);
    // Under the writer lock: the record of the folder at `path` (a root's by its whole path), or -1.
    int32_t FolderRecordAt(const std::u16string& path) const;
    // Under the writer lock: gives the record of the folder at `path` the folder's time on the
    // disk now. Its mark stays, unless `confirm` (what it holds was read in full): then it is
    // confirmed, if this user may list it.
    void FollowFolderTime(const std::u16string& path, bool confirm);
    // Marks the folder records at those paths unconfirmed (their times stay), for `deep` ones
    // with every folder below them, under the writer lock.
    void ForgetFolderTimes(const std::vector<std::u16string>& shallow,
                           const std::vector<std::u16string>& deep);
    // The same with the writer lock held, for lists without repeats.
    void ForgetFolderTimesHeld(const std::vector<std::u16string>& folders,
                               const std::vector<std::u16string>& trees);

    DirectoryWatcher watcher_;
    std::atomic<uint64_t> watchEvents_{0};
    哈希值二分查找 index_{FileTableHashes()};
    FolderChildren children_;
    BlobQueue queue_;

    std::thread thread_;
    std::stop_source stopSource_;  // a new one for each start of the thread
    std::mutex lock_;  // guards the counters below and wakes the thread
    std::condition_variable changed_;
    bool stop_ = false;
    int64_t queued_ = 0;  // items pushed and not yet applied (or dropped)
    // Items pushed so far, and how many of them, in queue order, have been applied with the new
    // folders among them read (or dropped by a stop): what a wait for the items before it
    // compares. Taken: how many the manager's thread has taken from the queue (its thread only,
    // then Stop).
    uint64_t pushed_ = 0;
    uint64_t applied_ = 0;
    uint64_t taken_ = 0;
    // The place in that order of the last change queued by QueueEvent or QueueModifiedFiles (not
    // by the manager itself): what a waiting re-check takes for news.
    uint64_t lastChangePushed_ = 0;
    // Items waiting per folder of their entries (a path with a final "/"), and the folders whose
    // changes are dropped until their comparison with the disk is taken from the queue.
    std::unordered_map<std::u16string, int64_t> queuedIn_;
    std::unordered_set<std::u16string> collapsed_;
    // The item being applied, kept when a stop cut it short (the manager's thread only, until it
    // has ended).
    std::optional<KeyValueList> cutShort_;
    int32_t step_ = 0;    // location line of the step under way, for the crash report
    bool crashReported_ = false;
    bool rescanReported_ = false;      // the manager's thread only
    std::vector<std::u16string> roots_;  // set by Start before the watcher runs
    // Takes the records removed so far out of the sort order and the result list; the Safely
    // form drops them when that throws (the thread's loop goes on).
    void FlushRemovals();
    void FlushRemovalsSafely();
    // Reads the new folders that waited (AddTrees), after the removals before them; the Safely
    // form leaves them unconfirmed when that throws (the thread's loop goes on).
    void FlushTrees();
    void FlushTreesSafely();

    // Records added and removed by the change being applied (the manager's thread only).
    std::vector<int32_t> added_;
    std::vector<int32_t> removed_;
    // Removed records still in the sort order and the result list, and whether they may wait
    // for more (the manager's thread only). They never wait past a change that may add records:
    // a new record can take a removed one's id.
    std::vector<int32_t> pendingRemoved_;
    bool holdRemovals_ = false;
    // New folders (kWatchAddedTree) waiting, while more changes do, to be read in one walk; and
    // those a stop or a fault cut short, whose folders the next comparison lists again (the
    // manager's thread only, then Stop).
    std::vector<std::u16string> pendingTrees_;
    std::vector<std::u16string> treesCutShort_;
};

}  // namespace tolvane
