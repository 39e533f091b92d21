// File-system change notification: one stream of changes below a set of root folders.
//
// Two backends deliver the same stream: inotify (any user; one watch per directory) and
// fanotify file-system marks (effective uid 0; one mark per file system). Both report the
// actions below with root-relative paths and a directory flag, a rename as an old-name change
// directly followed by its new-name change (a swap of two names likewise), a move out of the roots as a removal and a move into
// them as an addition (a directory moved or created in is followed by additions for its
// contents, so nothing inside it is lost). A directory that could not be read until its rights
// changed is reported as modified, followed by additions for its contents. When the kernel's queue overflowed and changes were
// dropped, every root gets a rescan change: what lies below it must be compared with the disk.
// A root folder that is itself moved away, removed or made again is watched afresh wherever a
// folder of its path is (once there is one again) and reported as replaced.
//
// Each root is watched by the backend that can: CreateFsWatch gives a watch that marks a root's
// file system with fanotify where the kernel allows it and watches its folders with inotify
// where it does not (FUSE file systems, btrfs subvolumes), side by side. A folder on another
// device than its root (a mount point, a nested btrfs subvolume or snapshot) is reported but
// never entered: nothing inside it is reported, as a walk of the root never enters it.
//
// Not thread-safe: one thread adds and removes the roots and waits for changes.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tolvane {

// The actions of a change, numbered as the directory watcher reports them.
enum FsAction : int32_t {
    kFsAdded = 1,
    kFsRemoved = 2,
    kFsModified = 3,
    kFsRenamedOld = 4,  // always directly followed by its kFsRenamedNew
    kFsRenamedNew = 5,
    // Changes below the folder at path were lost (the root itself when path is ""): what lies
    // below it must be compared with the disk.
    kFsRescan = 6,
    // The root folder itself was moved away, removed or made again: what lies below its path now
    // (nothing while it is missing) must be compared with the disk; path is "".
    kFsRootReplaced = 7,
    // The folder at path could not be listed in full (a read error, no descriptors or memory
    // left, access denied): what was read of it was reported, the rest of it is unknown, not gone.
    kFsUnread = 8,
    // The entry at path and the one at the path of the kFsRenamedNew that always directly follows
    // swapped places (renameat2 with RENAME_EXCHANGE): the entry that was at path, of this
    // change's kind, is at the other path now, and the other one, of the kind the kFsRenamedNew
    // gives, is at path.
    kFsExchanged = 9,
};

struct FsChange {
    int32_t action = 0;
    bool isDirectory = false;
    size_t root = 0;   // index of the root: the number of AddRoot calls made before its own
    std::string path;  // relative to the root, "/"-separated, no leading "/"
};

// How one root is watched: `how` is "fanotify", "inotify" or "" (not watched), `why` says why a
// root is not marked with fanotify or not watched at all ("" otherwise).
struct RootWatchNote {
    std::string root;
    std::string how;
    std::string why;
};

// An eventfd that is closed with its owner; -1 when none could be made.
class EventFd {
  public:
    EventFd();
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    int fd() const { return fd_; }
    void Signal() const;

  private:
    int fd_;
};

class FsWatchBackend {
  public:
    // The stop callback goes first: it may be running on the stopping thread, and its end is
    // waited for before the eventfd it writes to is closed.
    virtual ~FsWatchBackend() { onStop_.reset(); }
    FsWatchBackend() = default;
    FsWatchBackend(const FsWatchBackend&) = delete;
    FsWatchBackend& operator=(const FsWatchBackend&) = delete;

    // Starts watching below the absolute folder root; false (nothing added, errno saying why)
    // when it cannot be watched. Changes of the root folder itself are not reported.
    virtual bool AddRoot(const std::string& root) = 0;

    // Stops watching below the root of that index (the count of AddRoot calls before its own);
    // nothing of it need be reported any more (what still comes is the caller's to drop).
    // Indexes of the other roots stay as they are.
    virtual void RemoveRoot(size_t /*root*/) {}

    // Waits up to timeoutMs for changes and appends those that arrived to out, in the order they
    // happened. Returns false when the notification channel has failed for good.
    virtual bool Wait(int timeoutMs, std::vector<FsChange>& out) = 0;

    // True once, the first time after watching had to stop short of a folder because a system
    // limit (fs.inotify.max_user_watches) was reached; what is watched stays watched, and the
    // folders left without a watch are looked at again now and then (their changes are still
    // reported, later).
    virtual bool TakeLimitNotice() = 0;

    // True once after the kernel said that a file system holding watches was unmounted (its
    // watches are gone): the mount table is worth a look.
    virtual bool TakeUnmountNotice() { return false; }

    virtual const char* Name() const = 0;

    // How each root added since the last call is watched, in the order they were added: for the
    // error output, which says it once.
    virtual std::vector<RootWatchNote> TakeRootNotes() { return {}; }

    // The descriptor that is readable while changes wait to be read; -1 when there is none.
    virtual int PollDescriptor() const { return -1; }

    // A stop request ends the listings of large new trees that a Wait may be making, and a Wait
    // that waits for changes: the Wait then returns at once, with what it has. Set before the
    // first Wait.
    virtual void SetStopToken(std::stop_token stop);

  protected:
    // poll() of `p` for up to timeoutMs (-1: no limit) that a stop request also ends: as poll(),
    // but 0 when only the stop request came (p.revents is then 0).
    int PollUnlessStopped(pollfd& p, int timeoutMs);
    // The same for `count` descriptors at once.
    int PollUnlessStopped(pollfd* p, size_t count, int timeoutMs);

    std::stop_token stop_;

  private:
    // Becomes readable on the stop request; what a poll waits for besides the kernel's queue.
    EventFd wake_;
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop_;
};

// The inotify backend; null with *error set when inotify is not available. A watchLimit above 0
// refuses watches beyond that many as the system's limit would (for tests).
std::unique_ptr<FsWatchBackend> CreateInotifyWatch(std::string* error = nullptr,
                                                   size_t watchLimit = 0);

// The fanotify backend (file-system marks reporting directory handles and names). Null with
// *error set when the kernel refuses it; a root is refused by AddRoot when it cannot be marked.
std::unique_ptr<FsWatchBackend> CreateFanotifyWatch(std::string* error = nullptr);

// A backend watching every root of the list and every root added later: each with fanotify when
// privileged is true and the kernel marks the root's file system, else with inotify (made at the
// first need). Null when neither can be set up, with *error set to the system's reason.
std::unique_ptr<FsWatchBackend> CreateFsWatch(bool privileged,
                                              const std::vector<std::string>& roots,
                                              std::string* error = nullptr);

}  // namespace tolvane
