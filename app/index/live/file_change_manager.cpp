#include "app/index/live/file_change_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/core/file_info.h"
#include "app/index/build/tree_walk.h"
#include "app/core/path_helpers.h"
#include "app/core/query_globals.h"
#include "app/index/build/database_build.h"
#include "app/index/build/folder_listing.h"
#include "app/index/build/tree_walk.h"
#include "app/index/live/change_location.h"
#include "app/index/table/file_record.h"
#include "app/index/table/record_priority.h"
#include "app/index/table/file_table.h"
#include "util/letter_mask.h"
#include "app/index/live/name_folding.h"
#include "app/index/live/path_lookup.h"
#include "app/index/table/record_path.h"
#include "app/index/query/sort_order.h"
#include "app/results/result_list.h"
#include "platform/folder_stream.h"
#include "platform/fs_watch_scan.h"
#include "platform/long_path.h"
#include "platform/message_box.h"
#include "platform/out_of_memory.h"
#include "platform/text_codec.h"
#include "util/key_value_document.h"

namespace tolvane {
namespace {

// Record kinds a lookup accepts: folders only, files only.
constexpr int32_t kFoldersOnly = 1;
constexpr int32_t kFilesOnly = 2;

// The records a long piece of work (a large folder renamed or moved in) writes under one hold
// of the writer lock: searches get in between.
constexpr size_t kRecordsPerHold = 1024;

// Removals that wait for the end of their run leave the lists at least this often.
constexpr size_t kRemovalBatch = 4096;

// Source lines of the steps of one pass, as the crash report names them.
enum : int32_t {
    kStepTakeItem = 1445,
    kStepAdded = 1453,
    kStepDirectoryRemoved = 1456,
    kStepFileRemoved = 1459,
    kStepModified = 1462,
    kStepDirectoryRenamed = 1465,
    kStepFileRenamed = 1468,
    kStepSortAfterAdd = 1481,
    kStepSortAfterRemove = 1484,
    kStepRescan = 1490,  // comparing a root with the disk after changes were lost
};
constexpr int32_t kLineAddFailed = 1301;
constexpr int32_t kLineRewriteFailed = 1318;

int32_t Kind(int32_t isDirectory) {
    return isDirectory ? kFoldersOnly : kFilesOnly;
}

// A folder as the queue's bookkeeping names it: its path with a final "/".
std::u16string FolderKey(const std::u16string& path) {
    return path.empty() || path.back() == u'/' ? path : path + u'/';
}

int32_t LookupRecord(const 哈希值二分查找& index, const std::u16string& path, int32_t kind) {
    return 查询路径ID(index, GetParentPath(path), GetFileNamePart(path), kind);
}

// Whether the folder at path (looked up as `st`) lies on another file system than the folder
// holding it: a nested btrfs subvolume or snapshot, or a mount point. A build lists such a
// folder but never enters it, so nothing below it is indexed, whenever it came there.
bool OnOtherDevice(const std::u16string& path, const struct stat& st) {
    const std::u16string parent = GetParentPath(RootName(path));
    if (parent.empty()) return false;
    struct stat holder {};
    return StatAnyLength(Utf16ToUtf8(RootName(parent)), &holder, 0) == 0 &&
           holder.st_dev != st.st_dev;
}

// A renamed record's priority: what a build gives it at its new path, plus what opening it has
// added (BoostRecordPriority) at the old one. The kind of a file and the folders it lies in set
// its starting priority, so a rename can change it (report.txt to report.c, a folder moved onto
// the desktop). Under the writer lock.
void FollowPriority(MemTable& table, int32_t id, std::u16string_view oldPath,
                    std::u16string_view newPath, bool isDirectory) {
    if (FileFieldIndex.优先级 < 0 || !table.IsLive(id)) return;
    const int32_t was = ComputeRecordPriority(oldPath, GetFileNamePart(oldPath), isDirectory);
    const int32_t now = ComputeRecordPriority(newPath, GetFileNamePart(newPath), isDirectory);
    if (was == now) return;
    const int32_t stored = table.GetInt32(id, FileFieldIndex.优先级);
    const int16_t priority =
        static_cast<int16_t>(std::min<int32_t>(now + std::max(0, stored - was), 32767));
    table.SetValue(id, FileFieldIndex.优先级, &priority, sizeof priority);
}

// A queue item that compares a folder, and everything below it, with the disk.
KeyValueList FolderComparison(const std::u16string& folder) {
    KeyValueList compare;
    compare.AppendInt(kWatchRelist);
    compare.AppendBool(true);
    compare.AppendText(folder);
    compare.AppendText(u"");
    compare.AppendText(u"");
    return compare;
}

}  // namespace

文件变化管理::文件变化管理(DirectoryWatcher::BackendFactory factory)
    : watcher_(std::move(factory)) {
    watcher_.Changed().Bind([this](int32_t action, int32_t isDirectory, const std::u16string& path,
                                   const std::u16string& newPath) {
        watchEvents_.fetch_add(1);
        return QueueEvent(action, isDirectory, path, newPath);
    });
}

文件变化管理::~文件变化管理() {
    watcher_.Changed().Unbind();
    StopThread();
    watcher_.Stop();
}

int32_t 文件变化管理::Start(const std::vector<std::u16string>& roots, bool watch) {
    {
        std::lock_guard lock(lock_);
        if (!thread_.joinable()) {
            stop_ = false;
            stopSource_ = std::stop_source();
            thread_ = std::thread(&文件变化管理::线程类_线程运行, this);
        }
    }
    for (const std::u16string& root : watch ? roots : std::vector<std::u16string>{}) {
        // A root whose folder changes cannot be watched gets no file watch either.
        if (watcher_.AddRoot(root, 1) == 1) watcher_.AddRoot(root, 0);
    }
    index_.初始化(FileTable);
    {
        TableReadHold hold(FileTable.Lock());
        children_.Fill(ViewFileColumns(FileTable.Table()));
    }
    roots_ = roots;
    return watch ? watcher_.Start() : 1;
}

int32_t 文件变化管理::QueueEvent(int32_t action, int32_t isDirectoryWatch,
                                 const std::u16string& path, const std::u16string& newPath) {
    // The folders whose entries the change is about (a move touches two); none for the
    // comparisons of whole folders and the changes of a root itself, which are never dropped. It
    // counts against the first.
    const bool whole = action == kWatchRescan || action == kWatchRelist ||
                       action == kWatchRootChanged || action == kWatchRootGone;
    const std::u16string from = whole || path.empty() ? u"" : GetParentPath(path);
    const std::u16string to = whole || newPath.empty() ? u"" : GetParentPath(newPath);
    const std::u16string& folder = from.empty() ? to : from;
    KeyValueList item;
    item.AppendInt(action);
    item.AppendBool(isDirectoryWatch != 0);
    item.AppendText(path);
    item.AppendText(newPath);
    item.AppendText(folder);
    std::lock_guard lock(lock_);
    const auto push = [this](const KeyValueList& list) {
        if (!queue_.Push(list)) return;
        ++queued_;
        lastChangePushed_ = ++pushed_;
        changed_.notify_all();
    };
    if (action == kWatchRescan) {
        // Until it is taken from the queue, the root's comparison covers every later change
        // below it, another such comparison included: a kernel queue that overflows again and
        // again under a storm asks for one each time.
        const std::u16string root = FolderKey(path);
        if (Collapsed(root)) return 0;
        collapsed_.insert(root);
        push(item);
        return 0;
    }
    if (folder.empty()) {
        push(item);
        return 0;
    }
    // A change that touches a folder that has collapsed is dropped, whichever side of a move
    // that folder is on (a move into it applied after its comparison would bring back an entry
    // that has moved on since); the other folder it touches is compared with the disk as well.
    std::vector<std::u16string> relist;
    if ((!from.empty() && Collapsed(from)) || (!to.empty() && Collapsed(to))) {
        relist = {from, to};
    } else if (int64_t& waiting = queuedIn_[folder]; waiting < kFolderQueueLimit) {
        ++waiting;
        push(item);
        // A folder removed or renamed away takes the comparisons waiting for it and for the
        // folders below it along: they are applied before it goes, so what comes to its path
        // after it is queued again.
        if (isDirectoryWatch != 0 && !path.empty() &&
            (action == kWatchRemoved || action == kWatchRenamed)) {
            const std::u16string key = FolderKey(path);
            std::erase_if(collapsed_, [&](const std::u16string& c) { return c.starts_with(key); });
        }
        return 0;
    } else {
        relist = {from, to};
    }
    for (const std::u16string& f : relist) {
        // Not a folder, or a comparison of it (or of a folder above) is waiting.
        if (f.empty() || Collapsed(f)) continue;
        collapsed_.insert(f);
        push(FolderComparison(f));
    }
    return 0;
}

bool 文件变化管理::Collapsed(const std::u16string& folder) const {
    if (collapsed_.empty()) return false;
    for (std::u16string at = folder; !at.empty(); at = GetParentPath(at)) {
        if (collapsed_.contains(at)) return true;
    }
    return false;
}

std::vector<std::u16string> 文件变化管理::MisfitPaths() const {
    // A folder is noted by its record, which later changes may have moved or removed since.
    std::vector<std::u16string> paths;
    TableReadHold hold(FileTable.Lock());
    const MemTable& table = FileTable.Table();
    for (const int32_t id : misfits_) {
        if (!table.IsLive(id) ||
            static_cast<int8_t>(table.GetInt32(id, FileFieldIndex.文件类型)) != kFolderType)
            continue;
        std::u16string path = GetRecordPath(id);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

void 文件变化管理::QueueMisfitComparisons(std::vector<std::u16string> folders) {
    // Outer folders first: a folder inside one compared already is compared with it.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::u16string& folder : folders) {
        const std::u16string key = FolderKey(folder);
        if (Collapsed(key)) continue;
        if (!queue_.Push(FolderComparison(folder))) continue;
        collapsed_.insert(key);
        ++queued_;
        ++pushed_;
    }
    misfits_.clear();
    comparingMisfits_ = true;
}

void 文件变化管理::NoteMisfit(const std::u16string& folder) {
    if (comparing_) return;
    for (std::u16string at = RootName(folder); !at.empty();) {
        if (const int32_t id = FolderRecordAt(at); id != -1) {
            if (std::find(misfits_.begin(), misfits_.end(), id) == misfits_.end())
                misfits_.push_back(id);
            return;
        }
        const std::u16string up = RootName(GetParentPath(at));
        if (up.size() >= at.size()) return;
        at = up;
    }
}

void 文件变化管理::CompareMisfitsAgain(const std::vector<std::u16string>& folders,
                                       uint64_t comparison) {
    if (!comparingMisfits_ || StopRequested()) return;
    // What explains the difference may be a change the watcher has not read yet: compared again
    // at once, back to back, the folder would spend its re-checks within milliseconds.
    const auto now = std::chrono::steady_clock::now();
    TableReadHold hold(FileTable.Lock());
    for (const std::u16string& folder : folders) {
        if (FolderDeniesListing(Utf16ToUtf8(RootName(folder)))) continue;
        const int32_t id = FolderRecordAt(folder);
        if (id == -1 || std::find(misfits_.begin(), misfits_.end(), id) != misfits_.end())
            continue;
        Recheck& recheck = rechecks_[id];
        if (recheck.waiting || recheck.done == kMisfitRechecks) continue;
        recheck.waiting = true;
        recheck.due = now + kMisfitRecheckPauses[recheck.done++];
        recheck.after = comparison;
    }
}

std::chrono::steady_clock::time_point 文件变化管理::NextRecheck() const {
    auto next = std::chrono::steady_clock::time_point::max();
    for (const auto& [id, recheck] : rechecks_) {
        if (recheck.waiting) next = std::min(next, recheck.due);
    }
    return next;
}

void 文件变化管理::QueueMisfitComparisonsWhenIdle(std::unique_lock<std::mutex>& lock) {
    const auto now = std::chrono::steady_clock::now();
    bool waiting = false;
    for (auto& [id, recheck] : rechecks_) {
        if (!recheck.waiting) continue;
        const bool noted = std::find(misfits_.begin(), misfits_.end(), id) != misfits_.end();
        if (noted || lastChangePushed_ > recheck.after || now >= recheck.due) {
            recheck.waiting = false;
            if (!noted) misfits_.push_back(id);
        } else {
            waiting = true;
        }
    }
    if (!misfits_.empty()) {
        // Their places are read without lock_ held, the queue counted as not drained
        // meanwhile; changes that came meanwhile go first, and the places are read again
        // after them.
        ++queued_;
        lock.unlock();
        std::vector<std::u16string> folders = MisfitPaths();
        lock.lock();
        if (--queued_ == 0) QueueMisfitComparisons(std::move(folders));
    }
    if (queued_ == 0 && misfits_.empty() && !waiting) {
        rechecks_.clear();
        comparingMisfits_ = false;
    }
}

void 文件变化管理::QueueModifiedFiles(const std::u16string& folder,
                                      const std::vector<ModifiedFile>& files,
                                      uint64_t watchEventsBefore) {
    if (files.empty()) return;
    const std::u16string key = FolderKey(folder);
    KeyValueList item;
    item.AppendInt(kWatchModifiedFiles);
    item.AppendBool(false);
    item.AppendText(folder);
    item.AppendText(u"");
    item.AppendText(key);
    // One run of bytes: the count of events before, then the files, each one's fixed fields,
    // its name's length, its name.
    std::vector<uint8_t> bytes;
    const auto put = [&bytes](const void* at, size_t count) {
        const auto* from = static_cast<const uint8_t*>(at);
        bytes.insert(bytes.end(), from, from + count);
    };
    put(&watchEventsBefore, sizeof watchEventsBefore);
    for (const ModifiedFile& f : files) {
        const auto length = static_cast<uint32_t>(f.name.size());
        put(&f.id, sizeof f.id);
        put(&f.size, sizeof f.size);
        put(&f.mtimeSeconds, sizeof f.mtimeSeconds);
        put(&f.mtimeNanoseconds, sizeof f.mtimeNanoseconds);
        put(&f.time, sizeof f.time);
        put(&length, sizeof length);
        put(f.name.data(), f.name.size());
    }
    item.AppendBytes(bytes.data(), bytes.size());
    std::lock_guard lock(lock_);
    // A comparison of the folder is waiting: it reads the files again.
    if (Collapsed(key) || !queue_.Push(item)) return;
    ++queuedIn_[key];
    ++queued_;
    lastChangePushed_ = ++pushed_;
    changed_.notify_all();
}

void 文件变化管理::Stop() {
    StopThread();
    watcher_.Stop();
    // What was not applied leaves its folders to be listed again by the next comparison.
    std::vector<std::u16string> shallow, deep;
    if (cutShort_) NoteTouchedFolders(*cutShort_, shallow, deep);
    cutShort_.reset();
    for (const std::u16string& path : pendingTrees_)
        treesCutShort_.push_back(path);
    for (const std::u16string& path : treesCutShort_) {
        shallow.push_back(GetParentPath(path));
        deep.push_back(path);
    }
    pendingTrees_.clear();
    treesCutShort_.clear();
    // Folders waiting to be compared for changes that did not fit, or to be compared again, are
    // listed again likewise.
    for (const auto& [id, recheck] : rechecks_) {
        if (recheck.waiting && std::find(misfits_.begin(), misfits_.end(), id) == misfits_.end())
            misfits_.push_back(id);
    }
    for (std::u16string& path : MisfitPaths())
        deep.push_back(std::move(path));
    misfits_.clear();
    rechecks_.clear();
    comparingMisfits_ = false;
    for (KeyValueList item; queue_.Pop(item);)
        NoteTouchedFolders(item, shallow, deep);
    {
        std::lock_guard lock(lock_);
        queued_ = 0;
        // Dropped, their folders left to the next comparison: no wait is held up by them.
        taken_ = applied_ = pushed_;
        queuedIn_.clear();
        collapsed_.clear();
        changed_.notify_all();
    }
    ForgetFolderTimes(shallow, deep);
}

void 文件变化管理::NoteTouchedFolders(const KeyValueList& item, std::vector<std::u16string>& shallow,
                                      std::vector<std::u16string>& deep) {
    const int32_t action = item.GetInt(0);
    const bool isDirectory = item.GetInt(1) != 0;
    const std::u16string path = item.GetText(2);
    const std::u16string newPath = item.GetText(3);
    if (action == kWatchRescan || action == kWatchRelist) {
        deep.push_back(path);
        return;
    }
    if (action == kWatchModifiedFiles) {
        shallow.push_back(path);
        return;
    }
    for (const std::u16string* p : {&path, &newPath}) {
        if (p->empty()) continue;
        shallow.push_back(GetParentPath(*p));
        if (isDirectory) deep.push_back(*p);
    }
}

void 文件变化管理::ForgetFolderTimes(const std::vector<std::u16string>& shallow,
                                     const std::vector<std::u16string>& deep) {
    if (shallow.empty() && deep.empty()) return;
    // A storm leaves the same folders many times over.
    const auto once = [](std::vector<std::u16string> paths) {
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        return paths;
    };
    TableWriteHold hold(FileTable.Lock());
    ForgetFolderTimesHeld(once(shallow), once(deep));
}

void 文件变化管理::ForgetFolderTimesHeld(const std::vector<std::u16string>& folders,
                                         const std::vector<std::u16string>& trees) {
    MemTable& table = FileTable.Table();
    const auto clear = [&](int32_t id) {
        if (table.IsLive(id) &&
            static_cast<int8_t>(table.GetInt32(id, FileFieldIndex.文件类型)) == kFolderType)
            MarkFolderUnconfirmed(table, id);
    };
    for (const bool below : {false, true}) {
        for (const std::u16string& path : below ? trees : folders) {
            const int32_t id = FolderRecordAt(path);
            if (id == -1) continue;
            clear(id);
            if (!below) continue;
            std::vector<int32_t> ids;
            Children().CollectBelow(id, ViewFileColumns(FileTable.Table()), ids);
            for (const int32_t at : ids)
                clear(at);
        }
    }
}

int32_t 文件变化管理::FolderRecordAt(const std::u16string& path) const {
    const std::u16string name = RootName(path);
    // A root's record is found by its whole path (a manager given no roots takes any root
    // record there), any other folder's by its name.
    const bool isRoot = std::find_if(roots_.begin(), roots_.end(), [&](const auto& r) {
                            return RootName(r) == name;
                        }) != roots_.end();
    if (isRoot || roots_.empty()) {
        const int32_t id = 查询路径ID(index_, u"", name, kFoldersOnly);
        if (id != -1 || isRoot) return id;
    }
    return LookupRecord(index_, name, kFoldersOnly);
}

void 文件变化管理::FollowFolderTime(const std::u16string& path, bool confirm) {
    if (path.empty()) return;
    const int32_t id = FolderRecordAt(path);
    if (id == -1) return;
    MemTable& table = FileTable.Table();
    const double known = table.GetDouble(id, FileFieldIndex.修改时间);
    // The time is the folder's own; its mark says whether what it holds is confirmed (time 0, in
    // a database written before the mark, said that it is not).
    const bool unconfirmed = FolderUnconfirmed(table.GetInt64(id, FileFieldIndex.文件大小), known);
    int64_t size = 0;
    double written = kBadWriteDate;
    bool isDirectory = false;
    if (!LookUpEntry(RootName(path), &size, &written, &isDirectory) || !isDirectory) return;
    if (written != known) table.SetValue(id, FileFieldIndex.修改时间, &written, sizeof written);
    // One this user may not list stays unconfirmed (a confirmed one that became so was marked
    // at the change of its rights). One marked that holds nothing now is read in full by that
    // listing, as a build reads it.
    const std::string at = Utf16ToUtf8(RootName(path));
    MarkFolderUnconfirmed(table, id,
                          confirm ? FolderDeniesListing(at) : unconfirmed && !FolderReadsEmpty(at));
}

void 文件变化管理::StopThread() {
    stopSource_.request_stop();
    {
        std::lock_guard lock(lock_);
        stop_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

FolderChildren& 文件变化管理::Children() {
    if (!children_.Filled()) children_.Fill(ViewFileColumns(FileTable.Table()));
    return children_;
}

bool 文件变化管理::WaitUntilDrained(int64_t timeoutMs) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return queued_ == 0; });
}

bool 文件变化管理::WaitUntilApplied(std::stop_token stop) {
    // Made before the lock is taken, which the callback takes: a stop already requested runs it
    // here at once. The lock is let go before the callback is taken down, which waits for a
    // callback running on the stopping thread.
    std::stop_callback wake(stop, [this] {
        std::lock_guard hold(lock_);
        changed_.notify_all();
    });
    std::unique_lock lock(lock_);
    const uint64_t until = pushed_;
    changed_.wait(lock, [&] { return applied_ >= until || stop.stop_requested(); });
    return applied_ >= until;
}

void 文件变化管理::线程类_线程运行() {
    const MemoryActivity activity("applying changes of the disk to the index");
    for (;;) {
        {
            std::unique_lock lock(lock_);
            const auto woken = [this] { return stop_ || queued_ > 0; };
            // A folder's re-check that waits for its pause is queued when the pause is over.
            while (!woken()) {
                const auto next = NextRecheck();
                if (next == std::chrono::steady_clock::time_point::max()) {
                    changed_.wait(lock, woken);
                } else if (!changed_.wait_until(lock, next, woken)) {
                    QueueMisfitComparisonsWhenIdle(lock);
                }
            }
            if (stop_) break;
            holdRemovals_ = queued_ > 1;
        }
        KeyValueList item;
        bool took = false;
        std::u16string folder;  // of the entries the item changes
        try {
            step_ = kStepTakeItem;
            int32_t empty = 1;
            const bool popped = queue_.Pop(item, &empty);
            took = empty == 0;
            if (popped) {
                const int32_t action = item.GetInt(0);
                folder = item.GetText(4);
                if (action == kWatchRelist || action == kWatchRescan) {
                    // What happens in the folder from now on is queued again: it follows the
                    // comparison, which reads the disk later.
                    std::lock_guard lock(lock_);
                    collapsed_.erase(FolderKey(item.GetText(2)));
                }
                if (action == kWatchModifiedFiles) {
                    // A change of another kind ends a run of new folders and of removals.
                    FlushTrees();
                    FlushRemovals();
                    ApplyModifiedFiles(item);
                } else {
                    ApplyChange(action, item.GetInt(1) != 0, item.GetText(2), item.GetText(3));
                }
            }
            // Only this thread uses the children index: it is packed under the reader lock (it
            // reads the parent column), so that searches never wait for it.
            if (children_.PackDue()) {
                TableReadHold hold(FileTable.Lock());
                children_.PackWhenDue(ViewFileColumns(FileTable.Table()));
            }
        } catch (...) {
            // One bad change must not end the updates for the rest of the run: say it once and
            // go on with the next change.
            if (!crashReported_) {
                crashReported_ = true;
                ShowMessageBox(u"发生崩溃",
                               ChangeLocationText(step_, u"文件变化管理", u"线程类_线程运行"));
            }
        }
        // A change that a stop cut short (or that was done just as it came) counts as not
        // applied.
        if (took && StopRequested()) cutShort_ = std::move(item);
        if (!folder.empty()) {
            std::lock_guard lock(lock_);
            if (const auto it = queuedIn_.find(folder); it != queuedIn_.end() && --it->second <= 0)
                queuedIn_.erase(it);
        }
        std::unique_lock lock(lock_);
        // Drained means applied: new folders that waited for more changes are read before the
        // count that a wait for the drain reads comes to 0 (their records are not there yet).
        if (!pendingTrees_.empty() && queued_ <= (took ? 1 : 0)) {
            lock.unlock();
            FlushTreesSafely();
            lock.lock();
        }
        if (took) {
            if (queued_ > 0) --queued_;
            ++taken_;
        } else {
            queued_ = 0;  // the queue was emptied under us
            taken_ = pushed_;
        }
        bool tell = false;
        // Changes that did not fit the records: their folders are compared with the disk before
        // the queue counts as drained, and so are those whose re-check is due now.
        if (queued_ == 0) QueueMisfitComparisonsWhenIdle(lock);
        if (queued_ == 0) {
            // What waited leaves the lists before anyone is told.
            lock.unlock();
            FlushRemovalsSafely();
            lock.lock();
            tell = queued_ == 0;
        }
        // An item counts as applied once the new folders it queued are read as well: they wait
        // for the next change of another kind (which reads them first) or for the queue's end.
        if (pendingTrees_.empty() && applied_ != taken_) {
            applied_ = taken_;
            tell = true;
        }
        if (tell) changed_.notify_all();
    }
    FlushRemovalsSafely();
}

void 文件变化管理::FlushTreesSafely() {
    try {
        FlushTrees();
    } catch (...) {
        // As a change that throws: said once, and the thread goes on. The new folders are noted
        // (FlushTrees) for the end, which leaves them to be listed again by the next comparison.
        if (!crashReported_) {
            crashReported_ = true;
            ShowMessageBox(u"发生崩溃",
                           ChangeLocationText(step_, u"文件变化管理", u"线程类_线程运行"));
        }
    }
}

void 文件变化管理::FlushTrees() {
    if (pendingTrees_.empty()) return;
    step_ = kStepAdded;
    FlushRemovals();  // a new record can take a removed one's id
    const std::vector<std::u16string> trees = std::move(pendingTrees_);
    pendingTrees_.clear();
    // A walk a stop or a fault cut short leaves its folders to be listed again by the next
    // comparison.
    try {
        AddTrees(trees);
    } catch (...) {
        treesCutShort_.insert(treesCutShort_.end(), trees.begin(), trees.end());
        throw;
    }
    if (StopRequested()) treesCutShort_.insert(treesCutShort_.end(), trees.begin(), trees.end());
}

void 文件变化管理::FlushRemovalsSafely() {
    try {
        FlushRemovals();
    } catch (...) {
        pendingRemoved_.clear();
    }
}

void 文件变化管理::FlushRemovals() {
    if (pendingRemoved_.empty()) return;
    step_ = kStepSortAfterRemove;
    if (RemoveFromSortOrderAndResults(pendingRemoved_) != 0) ListDirty.exchange(1);
    pendingRemoved_.clear();
}

void 文件变化管理::ApplyChange(int32_t action, bool isDirectory, const std::u16string& path,
                               const std::u16string& newPath) {
    // A change that may add records goes after the removals before it: a new record can take
    // the id of a removed one. Any change goes after the new folders before it.
    if (action != kWatchAddedTree) FlushTrees();
    if (action != kWatchRemoved) FlushRemovals();
    if (action == kWatchRescan || action == kWatchRelist) {
        step_ = kStepRescan;
        const bool held = std::exchange(holdRemovals_, true);
        const bool comparing = std::exchange(comparing_, true);
        if (action == kWatchRescan) {
            Rescan(path);
        } else {
            CompareBelow(path, false);
        }
        comparing_ = comparing;
        holdRemovals_ = held;
        if (!held) FlushRemovals();
        return;
    }
    if (action == kWatchAddedTree) {
        // New folders wait while more changes do: a run of them is read in one walk.
        pendingTrees_.push_back(path);
        if (!holdRemovals_) FlushTrees();
        return;
    }
    if (action == kWatchUnread) {
        // Its record is there (the addition of what was read came before): it stays unconfirmed.
        ForgetFolderTimes({path}, {});
        NoteUnread({path});
        return;
    }
    if (action == kWatchRootChanged || action == kWatchRootGone) {
        step_ = kStepRescan;
        const bool held = std::exchange(holdRemovals_, true);
        const bool comparing = std::exchange(comparing_, true);
        ApplyRootChange(action, path);
        comparing_ = comparing;
        holdRemovals_ = held;
        if (!held) FlushRemovals();
        return;
    }
    std::vector<int32_t>& added = added_;
    std::vector<int32_t>& removed = removed_;
    added.clear();
    removed.clear();
    refreshes_.clear();  // left by a change that threw
    // A folder made or moved in that the index holds already: entries it held when a listing
    // of a folder above it read it may have gone since, before anything watched it.
    const std::vector<int32_t> goneBelow =
        action == kWatchAdded && isDirectory ? ChildrenGone(path) : std::vector<int32_t>{};
    {
        TableWriteHold hold(FileTable.Lock());
        int32_t id = -1;
        switch (action) {
            case kWatchAdded:
                step_ = kStepAdded;
                id = HandleAdded(path, isDirectory);
                if (id != -1) added.push_back(id);
                for (const int32_t gone : goneBelow)
                    RemoveSubtree(gone);
                // Its own time follows too: those entries' going set it.
                if (id == -1 && isDirectory) FollowFolderTime(path, false);
                break;
            case kWatchRemoved:
                if (isDirectory) {
                    step_ = kStepDirectoryRemoved;
                    id = HandleDirectoryRemoved(path, removed);
                    if (id != -1) removed.insert(removed.begin(), id);
                } else {
                    step_ = kStepFileRemoved;
                    id = HandleFileRemoved(path);
                    if (id != -1) removed.push_back(id);
                }
                if (id == -1) FollowOtherSpellings(path, false);
                break;
            case kWatchModified:
            case kWatchListed:
                step_ = kStepModified;
                if (HandleModified(path, isDirectory, action == kWatchListed) == -1)
                    FollowOtherSpellings(path, true);
                break;
            case kWatchRenamed:
                step_ = isDirectory ? kStepDirectoryRenamed : kStepFileRenamed;
                id = isDirectory ? HandleDirectoryRenamed(path, newPath)
                                 : HandleFileRenamed(path, newPath);
                // A record renamed in place keeps its id, so the list's rows of it (and, for a
                // folder, of what it holds) must be drawn again with the new name and folder.
                // Otherwise no row changed: a record the fallback removes leaves the list
                // through the removals, and one it adds is not listed until the next search.
                if (id != -1) {
                    ListDirty.exchange(1);
                } else if (!newPath.empty()) {
                    RenameFallback(path, newPath, isDirectory);
                }
                if (!newPath.empty()) {
                    FollowOtherSpellings(path, false);
                    FollowOtherSpellings(newPath, true);
                }
                break;
            case kWatchExchanged:
                step_ = isDirectory ? kStepDirectoryRenamed : kStepFileRenamed;
                if (HandleExchanged(path, newPath, isDirectory) != -1) ListDirty.exchange(1);
                break;
            default:
                break;  // a new name alone: nothing to apply
        }
        // Making, removing or renaming an entry gives its folder a new time (whether or not the
        // record was there to change): the records follow it, as a build would read it now.
        const bool renamed = action == kWatchRenamed || action == kWatchExchanged;
        if (action == kWatchAdded || action == kWatchRemoved || renamed) {
            const std::u16string from = path.empty() ? u"" : GetParentPath(path);
            const std::u16string to = newPath.empty() ? u"" : GetParentPath(newPath);
            FollowFolderTime(from, false);
            if (to != from) FollowFolderTime(to, false);
            // A folder renamed had what it holds brought in line with the disk: its own time
            // goes with it (both folders of a swap).
            if (renamed && isDirectory) FollowFolderTime(newPath, false);
            if (action == kWatchExchanged) FollowFolderTime(path, false);
        }
    }
    // Removals first: a record made by the same change (a rename's or a swap's fallback, or the
    // reading of a folder below) may have taken the id of one it removed.
    const auto queueRemovals = [&] {
        if (removed.empty()) return;
        pendingRemoved_.insert(pendingRemoved_.end(), removed.begin(), removed.end());
        removed.clear();
        if (!holdRemovals_ || pendingRemoved_.size() >= kRemovalBatch || !added.empty() ||
            !refreshes_.empty())
            FlushRemovals();
    };
    queueRemovals();
    // What lies below a renamed or moved-in folder is read once the lock is let go: a large tree
    // takes seconds, and searches go on meanwhile.
    RunRefreshes();
    queueRemovals();
    if (!added.empty()) {
        step_ = kStepSortAfterAdd;
        for (const int32_t id : added)
            AppendToSortOrder(id);
    }
}

void 文件变化管理::ApplyRootChange(int32_t action, const std::u16string& rootPath) {
    const std::u16string rootName = RootName(rootPath);
    added_.clear();
    removed_.clear();
    {
        TableWriteHold hold(FileTable.Lock());
        const int32_t rootId = 查询路径ID(index_, u"", rootName, kFoldersOnly);
        // The record another root may hold of the same folder (never the root's own).
        const int32_t folderId =
            rootName == u"/" ? -1 : LookupRecord(index_, rootName, kFoldersOnly);
        if (action == kWatchRootGone) {
            std::erase(roots_, rootName);
            if (rootId != -1) RemoveSubtree(rootId);
            if (folderId == -1) {
                const int32_t id = HandleAdded(rootName, 1);
                if (id != -1) {
                    added_.push_back(id);
                    AddFolderContents(rootName);
                }
            }
        } else {
            if (std::find(roots_.begin(), roots_.end(), rootName) == roots_.end())
                roots_.push_back(rootName);
            if (folderId != -1) RemoveSubtree(folderId);
            if (rootId == -1) {
                if (const int32_t id = AddRootRecord(rootName); id != -1) added_.push_back(id);
            }
        }
    }
    if (!removed_.empty()) {
        pendingRemoved_.insert(pendingRemoved_.end(), removed_.begin(), removed_.end());
        FlushRemovals();  // before anything takes a freed id
    }
    for (const int32_t id : added_)
        AppendToSortOrder(id);
    if (action == kWatchRootChanged) Rescan(rootName, true);
}

int32_t 文件变化管理::AddRootRecord(const std::u16string& rootName) {
    int64_t size = 0;
    double written = kBadWriteDate;
    bool isDirectory = false;
    if (!LookUpEntry(rootName, &size, &written, &isDirectory) || !isDirectory) return -1;
    MemTable& table = FileTable.Table();
    KeyValueTable values;
    // As a build makes it: the time is the catch-up's to store.
    BuildFileRecord(1, values, rootName, -1, 1, -1, 0, rootName);
    const int32_t id = table.NewRecordId();
    std::u16string error;
    if (table.SetRecordFromList(id, values, &error) == 0) {
        table.DeleteRecord(id);
        return -1;
    }
    index_.Insert(NameHashOf(rootName), id);
    children_.Link(id, -1, table.SlotCount());
    return id;
}

void 文件变化管理::RenameFallback(const std::u16string& oldPath, const std::u16string& newPath,
                                  int32_t isDirectory) {
    // Changes are applied after they happened: an entry may have been renamed again before its
    // addition was applied (so it has no record yet), or have moved into a folder whose own
    // addition came too late. A record left at the old place would be a ghost; the entry is
    // taken from where it is now, with its contents for a folder.
    if (LookupRecord(index_, oldPath, Kind(isDirectory)) != -1) {
        RemoveRecordAt(oldPath, isDirectory);
    } else if (!oldPath.empty()) {
        // The entry left a place where the index did not hold it: the changes before named it
        // (or what lies around it) by a place it had left, and its record, if any, is elsewhere.
        NoteMisfit(GetParentPath(oldPath));
        NoteMisfit(GetParentPath(newPath));
    }
    // The new place may hold a record already: of the entry there now, which a listing found,
    // or of a folder the rename replaced (an empty one), whose record names what came: what
    // it holds is read from the disk.
    if (const int32_t known = LookupRecord(index_, newPath, Kind(isDirectory)); known != -1) {
        if (isDirectory) {
            refreshes_.push_back({known, newPath, u""});
        } else {
            _置文件或目录(0, known, newPath, 0);
        }
        return;
    }
    const int32_t id = HandleAdded(newPath, isDirectory);
    if (id == -1) return;
    added_.push_back(id);
    if (isDirectory) refreshes_.push_back({-1, newPath, u""});
}

void 文件变化管理::RemoveRecordAt(const std::u16string& path, int32_t isDirectory) {
    if (isDirectory) {
        std::vector<int32_t> below;
        const int32_t id = HandleDirectoryRemoved(path, below);
        if (id != -1) {
            removed_.push_back(id);
            removed_.insert(removed_.end(), below.begin(), below.end());
        }
    } else if (const int32_t id = HandleFileRemoved(path); id != -1) {
        removed_.push_back(id);
    }
}

void 文件变化管理::AddFolderContents(const std::u16string& folderPath) {
    const std::string folder = Utf16ToUtf8(folderPath);
    struct stat st {};
    if (StatAnyLength(folder, &st, AT_SYMLINK_NOFOLLOW) != 0 || OnOtherDevice(folderPath, st))
        return;
    // Listed without the lock, entered a step at a time: searches go on through a large tree
    // (unless the caller holds the lock itself).
    std::vector<FsChange> contents;
    ScanFolderTree(folder, 0, "", st.st_dev, &contents, {}, stopSource_.get_token());
    // Entries that have a record already are left as they are; folders not listed in full keep
    // their records unconfirmed.
    std::vector<std::u16string> unread;
    for (size_t first = 0; first < contents.size(); first += kRecordsPerHold) {
        TableWriteHold hold(FileTable.Lock());
        for (size_t i = first; i < std::min(contents.size(), first + kRecordsPerHold); ++i) {
            if (StopRequested()) return;
            const FsChange& c = contents[i];
            const std::u16string path =
                c.path.empty() ? folderPath : JoinPath(folderPath, Utf8ToUtf16Lossless(c.path));
            if (c.action == kFsUnread) {
                unread.push_back(path);
                continue;
            }
            const int32_t isDirectory = c.isDirectory ? 1 : 0;
            if (LookupRecord(index_, path, Kind(isDirectory)) != -1) continue;
            const int32_t child = _置文件或目录(1, -1, path, isDirectory);
            if (child != -1) added_.push_back(child);
        }
    }
    TableWriteHold hold(FileTable.Lock());
    ForgetFolderTimesHeld(unread, {});
    NoteUnread(unread);
}

void 文件变化管理::NoteUnread(const std::vector<std::u16string>& folders) {
    // One this user may not list stays so; any other changed while it was read.
    for (const std::u16string& folder : folders) {
        if (!FolderDeniesListing(Utf16ToUtf8(RootName(folder)))) {
            TableWriteHold hold(FileTable.Lock());
            NoteMisfit(folder);
        }
    }
}

void 文件变化管理::RunRefreshes() {
    std::vector<Refresh> refreshes = std::move(refreshes_);
    refreshes_.clear();
    for (const Refresh& r : refreshes) {
        if (StopRequested()) return;
        if (r.folderId >= 0) {
            RefreshBelow(r.folderId, r.path, r.oldPath);
        } else {
            AddFolderContents(r.path);
        }
        // What it holds is in line with the disk: its own time goes with it, as it is now.
        TableWriteHold hold(FileTable.Lock());
        FollowFolderTime(r.path, false);
    }
}

void 文件变化管理::AddTrees(const std::vector<std::u16string>& paths) {
    added_.clear();
    removed_.clear();
    // The folders to read whole, by their paths as the walk names them (UTF-8, without a final
    // "/"): each one's parent and name. The same folder twice, or a folder inside another of
    // them, is read once, with the outer one.
    struct Start {
        int32_t parent = -1;
        std::u16string path;
        std::u16string name;
    };
    std::unordered_map<std::string, Start> starts;
    std::vector<std::u16string> order;
    {
        TableWriteHold hold(FileTable.Lock());
        // Shorter paths first: a folder comes before any folder inside it.
        std::vector<std::u16string> sorted(paths);
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        std::unordered_set<std::u16string> taken;  // by RootName: without a final "/"
        for (const std::u16string& path : sorted) {
            bool inside = false;
            for (std::u16string at = path; !at.empty() && !inside; at = GetParentPath(at))
                inside = taken.contains(RootName(at));
            if (inside) continue;
            taken.insert(RootName(path));
            // What is at the path now, not what the comparison found there: a folder replaced
            // since by a link to one (which a build never enters) or by a file is added as that
            // entry, never walked; one gone is its removal's to see.
            struct stat st {};
            if (StatAnyLength(Utf16ToUtf8(path), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISDIR(st.st_mode)) {
                if (const int32_t id = HandleAdded(path, 0); id != -1) added_.push_back(id);
                FollowFolderTime(GetParentPath(path), false);
                continue;
            }
            if (OnOtherDevice(path, st)) {
                // Listed, never entered.
                if (const int32_t id = HandleAdded(path, 1); id != -1) added_.push_back(id);
                FollowFolderTime(GetParentPath(path), false);
                continue;
            }
            if (LookupRecord(index_, path, kFoldersOnly) != -1) {
                // Its own changes came first (the watch saw it made): what they did not bring
                // is added.
                AddFolderContents(path);
                continue;
            }
            const int32_t parent = 查询器::LookupPath(index_, path);
            if (parent == -1) continue;
            starts.emplace(Utf16ToUtf8(RootName(path)), Start{parent, path, GetFileNamePart(path)});
            order.push_back(path);
        }
    }
    if (!order.empty()) {
        // The build's store. The walk's first record of each folder is the folder's, made as a
        // root's (named by its path, without a parent): it takes its name and its parent here.
        // The records enter the manager's indexes together at the end (nothing looks them up
        // meanwhile: the build names each one's parent itself).
        class TreeSink final : public IndexRecordSink {
          public:
            TreeSink(文件变化管理& manager, const std::unordered_map<std::string, Start>& starts)
                : m_(manager), starts_(starts) {}
            int32_t InsertRecord(const IndexRecord& r) override {
                FileRecordValues values;
                std::u16string name16, full16;
                if (r.parentId == -1) {
                    const auto start = starts_.find(std::string(r.fullPath));
                    if (start == starts_.end()) return -1;
                    const Start& s = start->second;
                    values = ComputeFileRecord(1, s.name, s.parent, 1, r.size, r.time, s.path);
                } else if (r.traits != nullptr) {
                    values = MakeFileRecord(*r.traits, true, r.parentId, r.size, r.time,
                                            r.pathMask);
                    values.nameUtf8 = r.name;
                } else {
                    name16 = Utf8ToUtf16Lossless(r.name);
                    full16 = Utf8ToUtf16Lossless(r.fullPath);
                    values = ComputeFileRecord(1, name16, r.parentId, r.isDirectory ? 1 : 0, r.size,
                                               r.time, full16);
                }
                TableWriteHold hold(FileTable.Lock());
                MemTable& table = FileTable.Table();
                const int32_t id = table.NewRecordId();
                if (StoreFileRecord(table, id, values) == 0) {
                    table.DeleteRecord(id);
                    return -1;
                }
                if (r.isDirectory && r.size == kUnconfirmedFolderSize)
                    unread_.push_back(Utf8ToUtf16Lossless(r.fullPath));
                hashes_.emplace_back(values.nameHash, id);
                links_.emplace_back(id, values.parentId);
                m_.added_.push_back(id);
                return id;
            }

            // Enters the records made into the indexes; under the writer lock. Many at once (a
            // large share of the table) fill both again from the table, as the start fills them:
            // a pass over the slots costs less than sorting the new entries into the old.
            void Index() {
                const MemTable& table = FileTable.Table();
                const int32_t* column = table.Column<int32_t>(FileFieldIndex.名称哈希值);
                if (column != nullptr && m_.children_.Filled() &&
                    hashes_.size() >= static_cast<size_t>(table.SlotCount()) / 8) {
                    m_.index_.FillLive(table.SlotCount(), table.LiveBits(),
                                       {column, static_cast<size_t>(table.SlotCount())});
                    m_.children_.Fill(ViewFileColumns(table));
                } else {
                    m_.index_.InsertPairs(hashes_);
                    m_.children_.LinkAll(links_, table.SlotCount());
                }
                hashes_.clear();
                links_.clear();
            }
            // The folders the walk could not read in full, marked unconfirmed.
            const std::vector<std::u16string>& Unread() const { return unread_; }

          private:
            std::vector<std::u16string> unread_;
            std::vector<std::pair<int32_t, int32_t>> hashes_;
            std::vector<std::pair<int32_t, int32_t>> links_;
            文件变化管理& m_;
            const std::unordered_map<std::string, Start>& starts_;
        };
        TreeSink sink(*this, starts);
        IndexBuildOptions options;
        options.isAdministrator = false;  // a folder is walked, never read from a volume's table
        options.stop = stopSource_.get_token();
        options.releaseFreedMemory = [] {};  // a start gives its memory back once caught up
        IndexBuildContext build(std::move(options));
        build.SetFileTable(sink);
        build.SetIndexRoots(roots_);
        try {
            build.IndexFolders(order);
        } catch (...) {
            TableWriteHold hold(FileTable.Lock());
            sink.Index();
            throw;
        }
        {
            TableWriteHold hold(FileTable.Lock());
            sink.Index();
            // Their folders' times follow, as after any addition.
            for (const std::u16string& path : order)
                FollowFolderTime(GetParentPath(path), false);
        }
        // A folder the walk could not read in full keeps the mark the build gave it; one this
        // user may list changed while it was read (an entry made and removed between the
        // listing and its lookup, a folder moved on before its turn), and is compared with the
        // disk once the queue is empty, as after any live listing.
        NoteUnread(sink.Unread());
    }
    for (const int32_t id : added_)
        AppendToSortOrder(id);
}

void 文件变化管理::ApplyModifiedFiles(const KeyValueList& item) {
    step_ = kStepModified;
    const std::u16string folder = item.GetText(2);
    const ByteBuffer bytes = item.GetBytes(5);
    size_t at = 0;
    const auto get = [&bytes, &at](void* to, size_t count) {
        if (at + count > bytes.size()) return false;
        std::memcpy(to, bytes.data() + at, count);
        at += count;
        return true;
    };
    uint64_t watchEventsBefore = 0;
    if (!get(&watchEventsBefore, sizeof watchEventsBefore)) return;
    std::vector<ModifiedFile> files;
    while (at < bytes.size()) {
        ModifiedFile f;
        uint32_t length = 0;
        if (!get(&f.id, sizeof f.id) || !get(&f.size, sizeof f.size) ||
            !get(&f.mtimeSeconds, sizeof f.mtimeSeconds) ||
            !get(&f.mtimeNanoseconds, sizeof f.mtimeNanoseconds) || !get(&f.time, sizeof f.time) ||
            !get(&length, sizeof length) || at + length > bytes.size())
            break;
        f.name.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        files.push_back(std::move(f));
    }
    // No change event since the comparison looked the files up: what it found is what they
    // are (a later change brings its event after this). Otherwise they are looked up again in
    // the folder open once; one that is not there (or not a file) any more is left to its own
    // change.
    const bool asFound = watchEvents_.load() == watchEventsBefore;
    const int fd = asFound ? -1
                           : OpenAnyLength(Utf16ToUtf8(folder),
                                           O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    // The writer lock is let go now and then, so that searches go on through a large folder.
    constexpr size_t kPerHold = 1024;
    int32_t folderId = -2;
    ListedEntry e;
    for (size_t first = 0; first < files.size() && !StopRequested(); first += kPerHold) {
        TableWriteHold hold(FileTable.Lock());
        MemTable& table = FileTable.Table();
        if (folderId == -2) folderId = FolderRecordAt(folder);
        for (size_t i = first; i < std::min(files.size(), first + kPerHold); ++i) {
            const ModifiedFile& f = files[i];
            const char* known =
                f.id >= 0 && table.IsLive(f.id) ? table.GetUtf8(f.id, FileFieldIndex.名称) : nullptr;
            // The id no longer names a file of that name in that folder: taken by its path.
            if (folderId < 0 || known == nullptr || f.name != known ||
                table.GetInt32(f.id, FileFieldIndex.父索引) != folderId ||
                static_cast<int8_t>(table.GetInt32(f.id, FileFieldIndex.文件类型)) == kFolderType) {
                HandleModified(JoinPath(folder, Utf8ToUtf16Lossless(f.name)), 0);
                continue;
            }
            if (asFound) {
                table.SetValue(f.id, FileFieldIndex.文件大小, &f.size, sizeof f.size);
                table.SetValue(f.id, FileFieldIndex.修改时间, &f.time, sizeof f.time);
                continue;
            }
            if (fd < 0 || !LookUpEntryAt(fd, f.name.c_str(), e) || e.isDirectory) continue;
            // The time of the last write the comparison saw is known already.
            const double written = e.mtimeSeconds == f.mtimeSeconds &&
                                           e.mtimeNanoseconds == f.mtimeNanoseconds
                                       ? f.time
                                       : RecordWriteTime(e.mtimeSeconds, e.mtimeNanoseconds, true);
            table.SetValue(f.id, FileFieldIndex.文件大小, &e.size, sizeof e.size);
            table.SetValue(f.id, FileFieldIndex.修改时间, &written, sizeof written);
        }
    }
}

int32_t 文件变化管理::HandleAdded(const std::u16string& path, int32_t isDirectory) {
    const int32_t existing = LookupRecord(index_, path, Kind(isDirectory));
    if (existing != -1) {
        // Known already (a folder's listing and its own events can both report an entry): a
        // file's record is refreshed, and nothing new is added.
        if (!isDirectory) _置文件或目录(0, existing, path, 0);
        return -1;
    }
    return _置文件或目录(1, -1, path, isDirectory);
}

int32_t 文件变化管理::HandleModified(const std::u16string& path, int32_t isDirectory,
                                     bool listed) {
    const int32_t id = LookupRecord(index_, path, Kind(isDirectory));
    if (id == -1) {
        // There on the disk as that kind, yet without a record.
        int64_t size = 0;
        double written = kBadWriteDate;
        bool onDisk = false;
        if (LookUpEntry(path, &size, &written, &onDisk) && onDisk == (isDirectory != 0))
            NoteMisfit(GetParentPath(path));
        return -1;
    }
    const bool confirming = std::exchange(confirming_, listed);
    const int32_t stored = _置文件或目录(0, id, path, isDirectory);
    confirming_ = confirming;
    return stored;
}

int32_t 文件变化管理::HandleDirectoryRenamed(const std::u16string& oldPath,
                                             const std::u16string& newPath) {
    return HandleRenamed(oldPath, newPath, 1);
}

int32_t 文件变化管理::HandleFileRenamed(const std::u16string& oldPath,
                                        const std::u16string& newPath) {
    return HandleRenamed(oldPath, newPath, 0);
}

int32_t 文件变化管理::HandleRenamed(const std::u16string& oldPath, const std::u16string& newPath,
                                    int32_t isDirectory) {
    if (newPath.empty()) return -1;
    const int32_t id = LookupRecord(index_, oldPath, Kind(isDirectory));
    if (id == -1) return -1;
    // The new place may be known already: an entry moved into a folder that was created just
    // before is also reported by that folder's listing, which can be applied first. Keep that
    // record and drop the old one, or the entry (a folder with all its contents) would be
    // indexed twice.
    if (const int32_t known = LookupRecord(index_, newPath, Kind(isDirectory));
        known != -1 && known != id) {
        // An entry of that kind at the old path now took it in a swap reported as two renames
        // (a reader that read the first half late), or was made there since: its record stays,
        // brought in line with the disk; the reverse rename or its own changes follow.
        int64_t size = 0;
        double written = 0;
        bool onDisk = false;
        if (LookUpEntry(oldPath, &size, &written, &onDisk) && onDisk == (isDirectory != 0) &&
            ListedSpellings().SpelledSo(Utf16ToUtf8(oldPath))) {
            if (isDirectory) {
                refreshes_.push_back({id, oldPath, u""});
            } else {
                _置文件或目录(0, id, oldPath, 0);
            }
        } else {
            RemoveRecordAt(oldPath, isDirectory);
        }
        if (isDirectory) {
            refreshes_.push_back({known, newPath, u""});
        } else {
            _置文件或目录(0, known, newPath, 0);
        }
        return known;
    }
    // A move into another folder takes that folder as its new parent.
    int32_t parent = -2;
    if (GetParentPath(oldPath) != GetParentPath(newPath)) {
        parent = 查询器::LookupPath(index_, newPath);
        if (parent == -1) return -1;
    }
    const int32_t result = _置文件或目录(0, id, newPath, isDirectory, parent, 1);
    if (result == -1) return -1;
    FollowPriority(FileTable.Table(), id, oldPath, newPath, isDirectory != 0);
    if (isDirectory) refreshes_.push_back({id, newPath, oldPath});
    return result;
}

int32_t 文件变化管理::HandleExchanged(const std::u16string& path, const std::u16string& otherPath,
                                      int32_t isDirectory) {
    if (path.empty() || otherPath.empty() || path == otherPath) return -1;
    MemTable& table = FileTable.Table();
    // The kind of the entry that came to path: what is there now, unless that moved on since.
    int64_t size = 0;
    double written = kBadWriteDate;
    bool otherIsDirectory = false;
    const bool seen = LookUpEntry(path, &size, &written, &otherIsDirectory);
    // A record at otherPath of another kind than what came to path is not the entry that left
    // it: the table has moved on (a listing read the disk after the swap).
    const int32_t id = LookupRecord(index_, path, Kind(isDirectory));
    const int32_t otherId = LookupRecord(index_, otherPath, seen ? Kind(otherIsDirectory) : 0);
    // Both names still there: otherwise an entry has moved on since, and both are read again.
    bool otherSeen = false;
    const int32_t parent = id == -1 ? -1 : table.GetInt32(id, FileFieldIndex.父索引);
    const int32_t otherParent = otherId == -1 ? -1 : table.GetInt32(otherId, FileFieldIndex.父索引);
    if (id != -1 && otherId != -1 && id != otherId && seen &&
        LookUpEntry(otherPath, &size, &written, &otherSeen) && !IsAtOrBelow(otherParent, id) &&
        !IsAtOrBelow(parent, otherId)) {
        otherIsDirectory =
            static_cast<int8_t>(table.GetInt32(otherId, FileFieldIndex.文件类型)) == kFolderType;
        // A folder and a file swapped: a listing that read the disk after the swap (a refresh
        // of a folder above them) made records of both at their new places already. Those go,
        // or each name would be held twice; what they held is read again below.
        if (otherIsDirectory != (isDirectory != 0)) {
            const std::pair<const std::u16string*, bool> places[] = {{&otherPath, isDirectory != 0},
                                                                     {&path, otherIsDirectory}};
            for (const auto& [at, folder] : places) {
                const int32_t copy = LookupRecord(index_, *at, Kind(folder));
                if (copy != -1 && copy != id && copy != otherId && !IsAtOrBelow(id, copy) &&
                    !IsAtOrBelow(otherId, copy))
                    RemoveSubtree(copy);
            }
        }
        // Both names are taken before either folder's contents are compared with the disk, so
        // that neither finds the other's records under its path.
        _置文件或目录(0, id, otherPath, isDirectory, otherParent, 1);
        _置文件或目录(0, otherId, path, otherIsDirectory ? 1 : 0, parent, 1);
        FollowPriority(table, id, path, otherPath, isDirectory != 0);
        FollowPriority(table, otherId, otherPath, path, otherIsDirectory);
        if (isDirectory) refreshes_.push_back({id, otherPath, path});
        if (otherIsDirectory) refreshes_.push_back({otherId, path, otherPath});
        return id;
    }
    // A side the table did not hold (made, or moved in, before the swap was applied): the
    // records at both paths go, and both entries are read from the disk as they are now. The
    // record of a side may be elsewhere, under a place the changes before gave it wrongly.
    NoteMisfit(GetParentPath(path));
    NoteMisfit(GetParentPath(otherPath));
    for (const std::u16string* p : {&path, &otherPath}) {
        for (const int32_t kind : {kFoldersOnly, kFilesOnly}) {
            if (LookupRecord(index_, *p, kind) != -1) RemoveRecordAt(*p, kind == kFoldersOnly);
        }
    }
    for (const std::u16string* p : {&path, &otherPath}) {
        bool folder = false;
        if (!LookUpEntry(*p, &size, &written, &folder)) continue;
        const int32_t added = HandleAdded(*p, folder ? 1 : 0);
        if (added == -1) continue;
        added_.push_back(added);
        if (folder) AddFolderContents(*p);
    }
    return -1;
}

int32_t 文件变化管理::HandleFileRemoved(const std::u16string& path) {
    // Only a file record: a folder's record must never be taken away without its contents.
    const int32_t id = LookupRecord(index_, path, kFilesOnly);
    if (id == -1) return -1;
    MemTable& table = FileTable.Table();
    const std::u16string name = table.GetText(id, FileFieldIndex.名称);
    if (table.DeleteRecord(id) == 0) return -1;
    index_.Remove(name, id);
    children_.Unlink(id);
    return id;
}

int32_t 文件变化管理::HandleDirectoryRemoved(const std::u16string& path,
                                             std::vector<int32_t>& ids) {
    const int32_t id = 查询器::CollectPathIds(index_, Children(), path, ids);
    if (id == -1) return -1;
    std::vector<int32_t> gone{id};
    gone.insert(gone.end(), ids.begin(), ids.end());
    DeleteRecords(gone);
    return id;
}

int32_t 文件变化管理::_置文件或目录(int32_t add, int32_t id, const std::u16string& path,
                                    int32_t isDirectory, int32_t parent, int32_t renaming) {
    MemTable& table = FileTable.Table();
    int64_t size = 0;
    double written = kBadWriteDate;
    // A change of a file that is a folder by now (or the reverse) is about an entry that is gone:
    // the entry there now has changes of its own. Taking it would hold its path twice.
    bool onDisk = false;
    const bool found = LookUpEntry(path, &size, &written, &onDisk);
    // A new entry of a folder this user may list that cannot be looked up (no search right in
    // the folder, or a read error) is recorded as a build records it: size and time unknown
    // (time 0 marks a folder unconfirmed), and the folder holding it unconfirmed. In a folder
    // that cannot be listed (any more) a build records nothing.
    const int lookupError = errno;
    const bool unknown = !found && add == 1 && lookupError != ENOENT && lookupError != ENOTDIR &&
                         FolderOpensForListing(Utf16ToUtf8(GetParentPath(path)));
    if (unknown) {
        size = isDirectory ? kFolderSize : 0;
        written = 0;
    } else if (!found || onDisk != (isDirectory != 0)) {
        // A renamed entry that has moved on since still takes its new name, keeping its data:
        // the next change finds it there. Anything else is not written.
        if (add != 0 || renaming == 0) return -1;
        size = table.GetInt64(id, FileFieldIndex.文件大小);
        written = table.GetDouble(id, FileFieldIndex.修改时间);
    } else if (isDirectory) {
        // A folder this user may not list holds what the index cannot know: its record is marked
        // unconfirmed, as the build leaves it, so that each comparison with the disk lists it
        // again. Its time is its own.
        const bool denied = FolderDeniesListing(Utf16ToUtf8(path));
        size = denied ? kUnconfirmedFolderSize : kFolderSize;
        // One marked already keeps its mark until a listing reads it in full (a comparison
        // with the disk confirms what it read): a change of its own says nothing of what it
        // holds (its search right, just given, or a listing cut short by a read error). One
        // this user may list now is compared with the disk once the queue is empty.
        if (add == 0 && !confirming_ && FolderUnconfirmed(table.GetInt64(id, FileFieldIndex.文件大小),
                                          table.GetDouble(id, FileFieldIndex.修改时间))) {
            size = kUnconfirmedFolderSize;
            if (!denied) NoteMisfit(path);
        }
    }

    if (add == 1) {
        parent = 查询器::LookupPath(index_, path);
        if (parent == -1) {
            // There on the disk, in a folder the index does not hold.
            NoteMisfit(GetParentPath(path));
            return -1;
        }
    } else if (parent == -2) {
        parent = table.GetInt32(id, FileFieldIndex.父索引);
    } else if (IsAtOrBelow(parent, id)) {
        // The table has not caught up with the disk yet (the folder it would go into is one
        // the table holds below it): a loop of parents would lose both.
        return -1;
    }
    const std::u16string name = GetFileNamePart(path);
    const int32_t hash = NameHashOf(name);
    KeyValueTable values;
    BuildFileRecord(add, values, name, parent, isDirectory, size, written, path);

    std::u16string error;
    if (add == 1) {
        const int32_t newId = table.NewRecordId();
        if (table.SetRecordFromList(newId, values, &error) == 0) {
            table.DeleteRecord(newId);
            ShowMessageBox(ChangeLocationText(kLineAddFailed, u"文件变化管理", u"_置文件或目录"),
                           error);
            return -1;
        }
        index_.Insert(hash, newId);
        children_.Link(newId, parent, table.SlotCount());
        if (unknown) MarkFolderUnconfirmed(table, parent);
        return newId;
    }
    const std::u16string oldName = table.GetText(id, FileFieldIndex.名称);
    const int32_t stored = table.SetRecordFromList(id, values, &error);
    // A store that failed half-way may have written the parent already: the index follows the
    // table either way.
    children_.Link(id, table.GetInt32(id, FileFieldIndex.父索引), table.SlotCount());
    if (stored == 0) {
        ShowMessageBox(ChangeLocationText(kLineRewriteFailed, u"文件变化管理", u"_置文件或目录"),
                       u"添加失败了吗?...");
        return id;
    }
    index_.Remove(oldName, id);
    index_.Insert(hash, id);
    return id;
}

bool 文件变化管理::IsAtOrBelow(int32_t id, int32_t folder) const {
    const MemTable& table = FileTable.Table();
    // Bounded: a chain longer than the table has slots is a loop already.
    for (int32_t steps = 0; id >= 0 && steps <= table.SlotCount(); ++steps) {
        if (id == folder) return true;
        if (!table.IsLive(id)) return false;
        id = table.GetInt32(id, FileFieldIndex.父索引);
    }
    return id >= 0;
}

bool 文件变化管理::LookUpEntry(const std::u16string& path, int64_t* size, double* written,
                              bool* isDirectory) {
    int32_t attributes = 0;
    if (!GetFileTimes(path, size, &attributes, nullptr, nullptr, written)) return false;
    *isDirectory = (attributes & kFileAttributeDirectory) != 0;
    return true;
}

void 文件变化管理::RemoveSubtree(int32_t id) {
    MemTable& table = FileTable.Table();
    if (!table.IsLive(id)) return;
    std::vector<int32_t> below;
    if (static_cast<int8_t>(table.GetInt32(id, FileFieldIndex.文件类型)) == kFolderType)
        Children().CollectBelow(id, ViewFileColumns(table), below);
    below.insert(below.begin(), id);
    DeleteRecords(below);
    removed_.insert(removed_.end(), below.begin(), below.end());
}

void 文件变化管理::DeleteRecords(const std::vector<int32_t>& ids) {
    MemTable& table = FileTable.Table();
    std::vector<std::pair<int32_t, int32_t>> pairs;
    pairs.reserve(ids.size());
    // Each record leaves the index under the hash it entered with, the one its record holds.
    const int32_t hashField = FileFieldIndex.名称哈希值;
    for (const int32_t id : ids) {
        const int32_t hash = hashField >= 0 ? table.GetInt32(id, hashField)
                                            : NameHashOf(table.GetText(id, FileFieldIndex.名称));
        pairs.emplace_back(hash, id);
        table.DeleteRecord(id);
    }
    children_.UnlinkAll(ids);
    index_.RemovePairs(std::move(pairs));
}

std::vector<int32_t> 文件变化管理::ChildrenGone(const std::u16string& folderPath) {
    struct Child {
        int32_t id;
        std::u16string path;
        bool isFolder;
    };
    std::vector<Child> children;
    {
        TableReadHold hold(FileTable.Lock());
        const MemTable& table = FileTable.Table();
        const int32_t folderId = FolderRecordAt(folderPath);
        if (folderId == -1) return {};
        std::vector<int32_t> ids;
        Children().CollectChildren(folderId, ViewFileColumns(table), ids);
        for (const int32_t id : ids) {
            children.push_back(
                {id, JoinPath(folderPath, table.GetText(id, FileFieldIndex.名称)),
                 static_cast<int8_t>(table.GetInt32(id, FileFieldIndex.文件类型)) == kFolderType});
        }
    }
    // Looked up without the lock (only this thread changes records meanwhile). An entry of the
    // other kind now, or spelled otherwise where letter case is ignored, goes too: the additions
    // of the folder's listing, which follow, bring what it holds now. One that cannot be looked
    // up for another cause stays.
    std::vector<int32_t> gone;
    ListedSpellings spellings;
    for (const Child& c : children) {
        if (StopRequested()) return {};
        int64_t size = 0;
        double written = 0;
        bool onDisk = false;
        const bool there = LookUpEntry(c.path, &size, &written, &onDisk);
        const int error = errno;
        if (there ? onDisk != c.isFolder || !spellings.SpelledSo(Utf16ToUtf8(c.path))
                  : error == ENOENT || error == ENOTDIR)
            gone.push_back(c.id);
    }
    return gone;
}

void 文件变化管理::RefreshBelow(int32_t folderId, const std::u16string& folderPath,
                                const std::u16string& oldFolderPath) {
    // Changes are applied after they happened, so those made inside the folder before it moved
    // were looked for under its old path and found nothing: entries created there have no
    // record yet, removed ones still have theirs, and the path letter masks below were computed
    // from the old name (a full-path search would pass those records over). Bring the records
    // below the folder in line with what it holds now. The disk is read without the lock and
    // the records are written a step at a time, so that searches go on through a large tree.
    std::vector<std::pair<int32_t, std::u16string>> paths;
    {
        TableReadHold hold(FileTable.Lock());
        if (!FileTable.Table().IsLive(folderId)) return;
        std::vector<int32_t> below;
        Children().CollectBelow(folderId, ViewFileColumns(FileTable.Table()), below);
        for (const int32_t id : below) {
            const std::string path8 = RecordPathUtf8(id);
            if (!path8.empty()) paths.emplace_back(id, Utf8ToUtf16Lossless(path8));
        }
    }
    struct Found {
        bool there = false;
        int error = 0;
        bool onDisk = false;
        int64_t size = 0;
        double written = 0;
    };
    std::vector<Found> found(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (StopRequested()) return;
        Found& f = found[i];
        f.there = LookUpEntry(paths[i].second, &f.size, &f.written, &f.onDisk);
        f.error = errno;
    }
    // Where letter case is ignored, a lookup finds an entry under any spelling: a record whose
    // name its folder now spells otherwise (renamed so before this refresh) is gone all the same.
    ListedSpellings spellings;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (found[i].there && !spellings.SpelledSo(Utf16ToUtf8(paths[i].second))) {
            found[i].there = false;
            found[i].error = ENOENT;
        }
    }
    // The disk goes on changing while this runs, and records come in slot order, which puts a
    // folder's contents before the folder whenever they got lower ids: a folder found gone goes
    // with everything below it (records checked before it included), never on its own, and its
    // contents are passed over when their turn comes. Nothing is added before the loop ends, so
    // no freed id is handed out again while the list still names it; and nothing but this
    // thread adds or removes records meanwhile.
    for (size_t first = 0; first < paths.size(); first += kRecordsPerHold) {
        TableWriteHold hold(FileTable.Lock());
        MemTable& table = FileTable.Table();
        for (size_t i = first; i < std::min(paths.size(), first + kRecordsPerHold); ++i) {
            if (StopRequested()) return;
            const auto& [id, path] = paths[i];
            const Found& f = found[i];
            if (!table.IsLive(id)) continue;
            const bool isFolder =
                static_cast<int8_t>(table.GetInt32(id, FileFieldIndex.文件类型)) == kFolderType;
            // Gone, or replaced by an entry of the other kind (which the listing below takes).
            // One that could not be looked up for another cause (a read error) is still there:
            // its record stays as it is.
            if (!f.there) {
                if (f.error == ENOENT || f.error == ENOTDIR) {
                    RemoveSubtree(id);
                } else {
                    ReportUnreadFolder(Utf16ToUtf8(GetParentPath(path)), f.error);
                }
                continue;
            }
            if (f.onDisk != isFolder) {
                RemoveSubtree(id);
                continue;
            }
            const int32_t mask = ComputeLetterMask(path);
            table.SetValue(id, FileFieldIndex.路径特征, &mask, sizeof mask);
            // What lies below a renamed folder was renamed with it.
            if (!oldFolderPath.empty() && path.size() > folderPath.size() &&
                path.starts_with(folderPath) && path[folderPath.size()] == u'/')
                FollowPriority(table, id, oldFolderPath + path.substr(folderPath.size()), path,
                               isFolder);
            if (!isFolder) {
                table.SetValue(id, FileFieldIndex.文件大小, &f.size, sizeof f.size);
                table.SetValue(id, FileFieldIndex.修改时间, &f.written, sizeof f.written);
            } else {
                // The changes made in it before the move were looked for under its old path, and
                // their folder's time with them; a folder not confirmed stays so (time 0 too,
                // in a database written before the mark).
                if (table.GetDouble(id, FileFieldIndex.修改时间) == 0)
                    MarkFolderUnconfirmed(table, id);
                table.SetValue(id, FileFieldIndex.修改时间, &f.written, sizeof f.written);
            }
        }
    }
    AddFolderContents(folderPath);
}

}  // namespace tolvane
