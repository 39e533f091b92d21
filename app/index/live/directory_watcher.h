// DirectoryWatcher: reports the changes below a set of root folders while the program runs.
//
// One thread reads the change-notification backend for all roots, turns each batch into change
// events (full paths) and hands them one by one to the single handler bound to Changed(), on that
// thread, while holding the root-list lock. No change is left out for where it happened or who
// made it (the trash folders and the program's own moves included): the index must end up as a
// fresh build of the roots would list them. A rename leaves as one event with both paths, and so
// does a swap of two names (kWatchExchanged); a
// rename whose new half is not ours (a kind of change the root does not watch) leaves as a
// removal, and a new half without its old one as an addition (a folder: a rename with an empty
// old path, whose target is taken with what it holds). When the system dropped changes, each
// root is raised once as kWatchRescan.
//
// The thread also follows the mount table. A root whose folder is now shown by another mount
// (its file system unmounted, another mounted over it, or the same mounted again) is watched
// afresh and raised as kWatchRootChanged; one that was a mount point and is none any more, or
// that left the index roots' listing (FollowMounts), is no longer watched and is raised as
// kWatchRootGone; a root new in that listing is watched and raised as kWatchRootChanged. A root
// folder moved away, removed or made again is raised as kWatchRootChanged too. A file system
// mounted over a folder inside a root that is no root itself (a tmpfs, say) hides what the
// folder held, which a walk of the root never enters: the folder is raised as kWatchRelist when
// it becomes such a mount point and again when it is one no more.
//
// The error output says once how each root is watched (fanotify or inotify) and, where it is not
// fanotify's, why; again only when that changes.
//
// Thread-safety: AddRoot, Start and Stop may be called from any thread; roots are added only while
// the watcher is stopped. Not copyable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/core/index_roots.h"
#include "platform/fs_watch.h"
#include "util/event_slot.h"

namespace tolvane {

// The actions of a change event.
enum WatchAction : int32_t {
    kWatchAdded = 1,
    kWatchRemoved = 2,
    kWatchModified = 3,
    kWatchRenamed = 4,     // path is the old path ("" when unknown), newPath the new one
    kWatchRenamedNew = 5,  // a new name alone; never raised (it becomes an addition)
    kWatchRescan = 6,      // changes below the root at path were lost: compare it with the disk
    // The root at path is a root (again, or from now on) whose folder may hold anything: compare
    // what lies below it with the disk, as a walk of it would find it (nothing while missing).
    kWatchRootChanged = 7,
    kWatchRootGone = 8,  // the root at path is no index root any more: its records go
    kWatchRelist = 9,  // changes below the folder at path were dropped: compare it likewise
    // The folder at path could not be listed in full: what was read of it came as additions,
    // and its record is not to pass for up to date (its other entries are unknown, not gone).
    kWatchUnread = 10,
    // A folder found new by a comparison with the disk (never by the watcher): added with
    // everything below it, read as a build reads a root.
    kWatchAddedTree = 11,
    // Files of the folder at path whose size or time changed, found by a comparison with the
    // disk: queued together (文件变化管理::QueueModifiedFiles), never by the watcher.
    kWatchModifiedFiles = 12,
    // The entries at path and newPath swapped places (renameat2 with RENAME_EXCHANGE);
    // isDirectory gives the kind of the one that was at path.
    kWatchExchanged = 13,
    // The folder at path was read in full by a comparison with the disk (never by the watcher):
    // its record follows the disk and passes for up to date. A folder's own change
    // (kWatchModified) says nothing of what it holds: one marked unconfirmed keeps its mark.
    kWatchListed = 14,
};

// A file whose size or time a comparison with the disk found changed (kWatchModifiedFiles): its
// record's id as the comparison knew it (a hint, checked when applied), its name (UTF-8, as the
// file system gives it) and what its lookup gave.
struct ModifiedFile {
    int32_t id = -1;
    std::string name;
    int64_t size = 0;
    int64_t mtimeSeconds = 0;
    int32_t mtimeNanoseconds = 0;
    double time = 0;  // the record's 修改时间 for that last write
};

// One change between the parse step and the dispatch.
struct WatchEvent {
    int32_t action = 0;
    bool isDirectory = false;
    std::u16string path;  // full path
};

class DirectoryWatcher {
  public:
    // Handler arguments: action, isDirectory (1 for a folder), path, newPath ("" unless renamed).
    using ChangeEvent = EventSlot<int32_t, int32_t, const std::u16string&, const std::u16string&>;
    // Makes the backend that watches the given roots (absolute UTF-8 paths); null when none works.
    using BackendFactory =
        std::function<std::unique_ptr<FsWatchBackend>(const std::vector<std::string>& roots)>;

    enum State : int32_t { kStopped = 0, kRunning = 1, kStopRequested = 2 };

    // The default factory picks fanotify for the superuser and inotify otherwise.
    explicit DirectoryWatcher(BackendFactory factory = {});
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // Adds a folder to watch: its folder changes when isDirectoryWatch is not 0, its file changes
    // otherwise (a root added both ways reports both). Returns 1 when added, 0 when the watcher
    // is not stopped or the path is not an existing folder.
    int32_t AddRoot(std::u16string_view path, int32_t isDirectoryWatch);

    // Starts the thread of a stopped watcher. Returns 1 when it runs, 0 when it was not stopped
    // or could not start (no backend, no thread); the watcher is then still stopped.
    int32_t Start();

    // Stops a running watcher, waits for its thread and releases the roots. Returns 1 when a
    // running watcher was stopped, 0 when it was not running. The thread hears the request
    // within its current step: a wait, or one folder of a listing of a new tree.
    int32_t Stop();

    int32_t GetState() const { return state_.load(); }
    ChangeEvent& Changed() { return changed_; }

    // Why the last Start found no way to watch (the system's words), or "" when it did.
    std::string StartError() const;

    // Where the index roots of the system are listed (ListLogicalDrives, or a stand-in): after a
    // change of the mount table a root that has left the listing goes, and one new in it is
    // watched. Without it only the roots' own mounts are followed. Set before Start.
    void FollowMounts(std::function<std::vector<std::u16string>()> listRoots);

    // The full-path events of one batch of backend changes. A rename with one half left out (not
    // of a kind its root watches) becomes a removal of its old path or an addition of its new one.
    std::vector<WatchEvent> ParseChanges(const std::vector<FsChange>& changes) const;
    // Raises the change event for each event of the batch, pairing renames.
    void Dispatch(const std::vector<WatchEvent>& events);
    // The handler's result, or 0 when no handler ran.
    int32_t RaiseChange(int32_t action, int32_t isDirectory, const std::u16string& path,
                        const std::u16string& newPath);

  private:
    struct WatchedRoot {
        std::u16string path;
        bool directories = false;
        bool files = false;
        bool gone = false;       // no longer watched (its index stays taken)
        std::string mount;       // the mount showing it when last looked at, "" when none did
        bool mountPoint = false;  // whether it was that mount's own folder
    };

    void WatcherThread(std::unique_ptr<FsWatchBackend> backend);
    // Under rootsLock_: notes the mount showing each root now.
    void NoteMounts(const std::vector<MountInfo>& mounts);
    // Under rootsLock_: after the mount table changed, brings the roots in line with it,
    // raising kWatchRootChanged and kWatchRootGone for the roots that changed, and kWatchRelist
    // for the mount points inside them that came or went.
    void FollowMountTable(FsWatchBackend& backend);
    // Under rootsLock_: the mount points strictly inside a watched root that are no roots.
    std::set<std::string> InnerMountPoints(const std::vector<MountInfo>& mounts) const;
    // Under rootsLock_: writes how the roots added since the last call are watched.
    void SayHowRootsAreWatched(FsWatchBackend& backend, const std::vector<MountInfo>& mounts);

    BackendFactory factory_;
    // Set by the default factory on the thread that starts the watcher.
    std::string startError_;
    std::function<std::vector<std::u16string>()> listRoots_;
    std::vector<std::u16string> listed_;  // the listing's roots when last looked at
    std::set<std::string> innerMounts_;   // InnerMountPoints when last looked at
    std::map<std::string, std::string> said_;  // root -> what the error output said of it
    // In the order of the backend's roots (those given to the factory, then those added later).
    std::vector<WatchedRoot> roots_;
    mutable std::mutex rootsLock_;
    std::atomic<int32_t> state_{kStopped};
    // Held through Start and Stop: a stop that comes while a start is making the backend waits
    // for the thread it starts, and then stops that one.
    mutable std::mutex startStopLock_;
    std::mutex stopLock_;
    std::condition_variable stopSignal_;
    std::stop_source stopSource_;  // a new one for each Start; the backend's listings hear it
    std::thread thread_;
    ChangeEvent changed_;
};

}  // namespace tolvane
