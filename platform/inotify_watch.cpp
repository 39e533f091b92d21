// inotify backend: one watch per directory below each root. New directories get their watch
// as soon as their creation is read and are then listed, so that entries made inside them in the
// meantime are reported as additions. A move is reported as a rename when its two halves (paired
// by cookie) follow each other; a lone half is a removal or an addition.
//
// Changes are read after they happened, so a folder's path as an event gives it may be stale: an
// ancestor may have been renamed since (its rename is further on in the queue, or not queued
// yet: the kernel queues a rename's changes only after the rename is seen on the disk). A folder
// whose watch cannot be placed at that path is kept aside for a while, its path following the
// renames read after, and is watched and listed where it is once they have been read.
//
// Folders left without a watch by the system's limit are looked at every few seconds instead:
// when one's own time changed, or a file in it changed size or time, the difference from the
// listing kept for it is reported.
//
// A swap of two names (renameat2 with RENAME_EXCHANGE) comes as two renames, the second the
// first's reverse, directly one after the other; while the first is taken for a rename over the
// entry at its new name, that entry's watches are set aside, and the second gives them the name
// the entry took.
//
// A root's own watch also hears the root folder move away or go: every watch of the root is
// dropped (they would report the moved tree under the root's path) and the root is watched
// afresh at its path, at once or, while no folder is there, as soon as one is.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/fs_watch.h"
#include "platform/folder_stream.h"
#include "platform/fs_watch_scan.h"
#include "platform/long_path.h"

namespace tolvane {
namespace {

// IN_ATTRIB: an entry's times were set, or a folder that could not be watched or listed (access
// denied) may have become readable.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW |
                                IN_EXCL_UNLINK;
// The top folder of a nested file system inside a root (a btrfs subvolume or snapshot) is listed
// as a folder of the root but never entered: only the changes of its own entries are heard, as
// they set its last-write time.
constexpr uint32_t kEdgeMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;
// What a root's own folder is watched for besides.
constexpr uint32_t kRootSelfMask = IN_MOVE_SELF | IN_DELETE_SELF;
// How long a move-out that ends a read waits for its move-in half.
constexpr int kMovePairWaitMs = 20;
// How long a folder whose watch could not be placed waits for the renames that say where it went.
constexpr auto kUnplacedWait = std::chrono::seconds(5);
// The changes one Wait gathers before it returns (more come with the next one).
constexpr size_t kMaxBatch = 16384;
// How often the folders the watch limit left unwatched are looked at: at most this often, and
// resting kUnwatchedCheckRest times as long as the last look took.
constexpr auto kUnwatchedCheckInterval = std::chrono::seconds(3);
constexpr int kUnwatchedCheckRest = 10;
// The least rest after a check of the watches' paths that changes interrupted.
constexpr auto kAuditRest = std::chrono::milliseconds(100);
// How often a root whose folder went away is looked for at its path.
constexpr int kMissingRootCheckMs = 100;

// What a folder without a watch held when last looked at: its own time and its entries.
struct FolderLook {
    struct Entry {
        bool isDirectory = false;
        int64_t size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const Entry&) const = default;
    };
    bool ok = false;
    bool complete = true;  // every entry was read
    int64_t mtimeNs = 0;
    std::map<std::string, Entry> entries;
};

int64_t Nanoseconds(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The folder's time and its entries (one lookup each). A folder that could not be listed in full
// (refused, cut short by an error, an entry that could not be looked up) is not complete: the
// names it did not give keep what `known` (the last look, when given) held of them.
FolderLook LookAtFolder(const std::string& abs, const FolderLook* known = nullptr) {
    FolderLook look;
    FolderStream stream(abs, false);
    struct stat st {};
    if (!stream.IsOpen()) {
        // Still there, but not to be read now: its entries are unknown, not gone.
        if (FolderIsGone(stream.Error()) || StatAnyLength(abs, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return look;
        look.complete = false;
    } else if (fstat(stream.Descriptor(), &st) != 0) {
        return look;
    }
    look.ok = true;
    look.mtimeNs = Nanoseconds(st.st_mtim);
    while (const dirent* e = stream.Next()) {
        struct stat es {};
        if (fstatat(stream.Descriptor(), e->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) look.complete = false;
            continue;
        }
        FolderLook::Entry entry;
        entry.isDirectory = S_ISDIR(es.st_mode);
        if (!entry.isDirectory) {
            entry.size = es.st_size;
            entry.mtimeNs = Nanoseconds(es.st_mtim);
        }
        look.entries.emplace(e->d_name, entry);
    }
    if (stream.Error() != 0) look.complete = false;
    if (!look.complete && known != nullptr)
        look.entries.insert(known->entries.begin(), known->entries.end());
    return look;
}

class InotifyWatch final : public FsWatchBackend {
  public:
    InotifyWatch(int fd, size_t watchLimit) : fd_(fd), watchLimit_(watchLimit) {}
    ~InotifyWatch() override { close(fd_); }

    bool AddRoot(const std::string& root) override {
        const size_t index = roots_.size();
        roots_.push_back({});
        struct stat st {};
        if (root.empty() || root.front() != '/') {
            errno = EINVAL;
            return false;
        }
        if (stat(root.c_str(), &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        roots_[index] = {root, st.st_dev};
        if (!WatchTree(index)) {
            roots_[index] = {};
            std::erase_if(unplaced_, [&](const Dir& d) { return d.root == index; });
            std::erase_if(unwatched_, [&](const auto& item) { return item.first.root == index; });
            return false;
        }
        return true;
    }

    void RemoveRoot(size_t root) override {
        if (root >= roots_.size() || roots_[root].path.empty()) return;
        if (pending_ && pending_->change.root == root) pending_.reset();
        DropWatchesBelow(root, "");
        ForgetKeptAside(root, "");
        missing_.erase(root);
        roots_[root] = {};
    }

    bool Wait(int timeoutMs, std::vector<FsChange>& out) override {
        // A rename's place in the changes of an earlier call is gone with them.
        lastRename_.reset();
        DropDisplaced();
        if (!missing_.empty()) {
            WatchRootsMadeAgain(out);
            // A root folder still missing is looked for again soon.
            if (!out.empty()) timeoutMs = 0;
            if (!missing_.empty() && (timeoutMs < 0 || timeoutMs > kMissingRootCheckMs))
                timeoutMs = kMissingRootCheckMs;
        }
        if (!unwatched_.empty()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextUnwatchedCheck_) {
                CheckUnwatched(out);
                const auto took = std::chrono::steady_clock::now() - now;
                nextUnwatchedCheck_ =
                    now + std::max<std::chrono::steady_clock::duration>(
                              kUnwatchedCheckInterval, took * (1 + kUnwatchedCheckRest));
            }
            if (!out.empty()) timeoutMs = 0;
        }
        if (!Poll(timeoutMs)) {
            ForgetUnplacedLongGone();
            Audit(out);
            return !failed_;
        }
        ReadAvailable(out);
        // A move-out that ended the read may have its move-in half still on its way.
        while (pending_ && Poll(kMovePairWaitMs))
            ReadAvailable(out);
        if (pending_) FlushPendingAsRemoval(out);
        // A rename that hid a folder from its watch may be on the disk before it is in the
        // queue: folders not found yet wait for the next reads.
        PlaceUnplaced(out);
        ForgetUnplacedLongGone();
        Audit(out);
        return !failed_;
    }

    bool TakeUnmountNotice() override { return std::exchange(unmounted_, false); }

    bool TakeLimitNotice() override {
        if (!limitHit_ || limitNoticed_) return false;
        limitNoticed_ = true;
        return true;
    }

    const char* Name() const override { return "inotify"; }
    int PollDescriptor() const override { return fd_; }

  private:
    struct Root {
        std::string path;
        dev_t dev = 0;
    };
    struct Dir {
        size_t root;
        std::string rel;
        bool watched = false;  // kept aside: its watch is in place, its listing failed
        std::chrono::steady_clock::time_point since{};  // kept aside: when first not found
        bool edge = false;  // a nested file system's top folder: its own time is followed
        bool operator<(const Dir& o) const {
            return root != o.root ? root < o.root : rel < o.rel;
        }
    };
    struct PendingMove {
        uint32_t cookie;
        FsChange change;
    };
    // The last rename reported, while nothing has been reported after it: where its two changes
    // are in the output, and how far the output went with it.
    struct LastRename {
        size_t root;
        std::string from, to;
        bool isDirectory;
        size_t at, end;
    };
    // Again: the folder was watched under this path already. Elsewhere: the folder at the path
    // is one watched under another path of the same root, which changes still to be read move
    // here: the folder the path was asked for has moved on.
    enum class Placed { New, Again, Elsewhere, Gone, Refused };

    // The root's folder moved away or went: its watches follow the old folder, so they go, and
    // the folder now at its path (if any) is watched from scratch.
    void RootReplaced(size_t root, std::vector<FsChange>& out) {
        if (pending_ && pending_->change.root == root) FlushPendingAsRemoval(out);
        DropWatchesBelow(root, "");
        ForgetKeptAside(root, "");
        missing_.insert(root);
        out.push_back({kFsRootReplaced, true, root, ""});
        WatchRootsMadeAgain(out);
    }

    // Roots whose folder is found at their path again are watched there and reported replaced
    // (the report that the folder went has gone out already).
    void WatchRootsMadeAgain(std::vector<FsChange>& out) {
        for (auto it = missing_.begin(); it != missing_.end();) {
            const size_t root = *it;
            struct stat st {};
            if (stat(roots_[root].path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                ++it;
                continue;
            }
            roots_[root].dev = st.st_dev;
            if (!WatchTree(root)) {
                ++it;
                continue;
            }
            it = missing_.erase(it);
            // Placed before the report, so that what is made after the comparison's walk is
            // heard; a report of the same root just made covers this one.
            if (out.empty() || out.back().action != kFsRootReplaced || out.back().root != root)
                out.push_back({kFsRootReplaced, true, root, ""});
        }
    }

    bool Poll(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        for (;;) {
            const int n = PollUnlessStopped(p, timeoutMs);
            if (n > 0) {
                if (p.revents & (POLLERR | POLLNVAL)) failed_ = true;
                return (p.revents & POLLIN) != 0;
            }
            if (n == 0) return false;
            if (errno != EINTR) {
                failed_ = true;
                return false;
            }
        }
    }

    // Watches the root's folder and every folder below it.
    bool WatchTree(size_t root) {
        const Placed placed = AddWatch(root, "");
        if (placed != Placed::New && placed != Placed::Again) return false;
        ScanFolderTree(
            roots_[root].path, root, "", roots_[root].dev, nullptr,
            [&](const std::string& rel) { AddWatch(root, rel); }, stop_,
            [&](const std::string& gone) { SetAside(root, gone, true); });
        return true;
    }

    // The kernel dropped changes: renames among them may have left the watches' paths stale and
    // folders made meanwhile unwatched. Start the watches over and ask for every root to be
    // compared with the disk.
    void RecoverFromOverflow(std::vector<FsChange>& out) {
        if (pending_) FlushPendingAsRemoval(out);
        // A swap's halves may be among what was dropped.
        lastRename_.reset();
        DropDisplaced();
        for (const auto& [wd, dir] : dirs_)
            inotify_rm_watch(fd_, wd);
        dirs_.clear();
        sightings_.clear();
        unplaced_.clear();
        unwatched_.clear();
        for (size_t root = 0; root < roots_.size(); ++root) {
            if (roots_[root].path.empty() || missing_.contains(root) || !WatchTree(root)) continue;
            out.push_back({kFsRescan, true, root, ""});
        }
    }

    // Places a watch on the folder at rel. A folder not found there (renamed or removed since
    // its path was read) is kept aside; one the limit leaves out is looked at now and then; one
    // on another device than the root (a mount point, a nested btrfs subvolume) is refused, a
    // nested file system's top folder getting a watch of its own entries only (kEdgeMask).
    Placed AddWatch(size_t root, const std::string& rel, bool present = false) {
        const std::string abs = JoinRelative(roots_[root].path, rel);
        struct statx sx {};
        if (!rel.empty() &&
            StatxAnyLength(abs, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) == 0 &&
            makedev(sx.stx_dev_major, sx.stx_dev_minor) != roots_[root].dev) {
            // A mount point's own time is its file system's, which is a root of its own.
            const bool mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                                   (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
            if (!mountRoot && S_ISDIR(sx.stx_mode) &&
                (watchLimit_ == 0 || dirs_.size() < watchLimit_)) {
                const int wd = inotify_add_watch(fd_, abs.c_str(), kEdgeMask);
                if (wd >= 0) dirs_.insert_or_assign(wd, Dir{root, rel, false, {}, true});
            }
            return Placed::Refused;
        }
        int wd = -1;
        if (watchLimit_ > 0 && dirs_.size() >= watchLimit_) {
            errno = ENOSPC;
        } else {
            wd = inotify_add_watch(fd_, abs.c_str(), kWatchMask | (rel.empty() ? kRootSelfMask : 0));
        }
        if (wd < 0 && errno == ENAMETOOLONG) {
            // Too long for one call: open the folder in steps and watch it through its
            // descriptor's name, which must then be followed (it is the folder itself).
            const int dir = OpenAnyLength(abs, O_PATH | O_DIRECTORY | O_NOFOLLOW);
            if (dir >= 0) {
                const std::string byDescriptor = "/proc/self/fd/" + std::to_string(dir);
                wd = inotify_add_watch(fd_, byDescriptor.c_str(), kWatchMask & ~IN_DONT_FOLLOW);
                const int error = errno;
                close(dir);
                errno = error;
            }
        }
        if (wd < 0) {
            const int error = errno;
            if (error == ENOSPC || error == ENOMEM) {
                limitHit_ = true;
                KeepUnwatched(root, rel);
                return Placed::Refused;
            }
            if (error == ENOENT || error == ENOTDIR || error == ESTALE) {
                SetAside(root, rel, false);
                return Placed::Gone;
            }
            return Placed::Refused;
        }
        // The kernel gives a folder already watched its watch again. Its path is the one the
        // changes read so far give it: the changes that took it here since are still to be read,
        // and move it here in their turn (a move out of sight with none, which the sighting
        // kept here serves). Only a walk of the disk as it is (`present`) knows better. A root's
        // own folder watched as a folder of another root is the root's from now on.
        // One set aside by a rename onto its name and found at that name again was not
        // replaced: the rename was its own, read after a listing had found it there.
        if (const auto aside = std::find_if(displaced_.begin(), displaced_.end(),
                                            [&](const auto& d) { return d.first == wd; });
            aside != displaced_.end()) {
            if (present || (aside->second.root == root && aside->second.rel == rel)) {
                dirs_.insert_or_assign(wd, Dir{root, rel});
                displaced_.erase(aside);
                Unsure(wd, Dir{root, rel});
                return Placed::Again;
            }
            sightings_.insert_or_assign(wd, rel);
            return Placed::Elsewhere;
        }
        const auto known = dirs_.find(wd);
        const bool elsewhere = known != dirs_.end() && !rel.empty() &&
                               known->second.root == root && !known->second.edge &&
                               known->second.rel != rel;
        if (elsewhere && !present) {
            sightings_.insert_or_assign(wd, rel);
            return Placed::Elsewhere;
        }
        // Found by a walk of the disk as it is, which finds each folder below this one in turn
        // and gives its watch its path: only this watch takes the path here. Moving the watches
        // held under its old path along would take those of another folder thought to be
        // there (two folders whose moves and swap were read after they were listed) to wrong
        // paths the walk has given them already.
        const auto [it, added] = dirs_.insert_or_assign(wd, Dir{root, rel});
        if (!rel.empty()) Unsure(wd, Dir{root, rel});
        if (placedWd_ != nullptr) placedWd_->insert(wd);
        return added ? Placed::New : Placed::Again;
    }

    // Watches and lists a folder that just appeared, reporting its contents as additions.
    void AdoptFolder(size_t root, const std::string& rel, std::vector<FsChange>& out) {
        const Placed placed = AddWatch(root, rel);
        if (placed == Placed::Gone) return;
        // Another folder took its path since: it is found where the changes to come lead.
        if (placed == Placed::Elsewhere) return SetAside(root, rel, false);
        ListAndWatch(root, rel, out);
    }

    void ListAndWatch(size_t root, const std::string& rel, std::vector<FsChange>& out) {
        ScanFolderTree(
            roots_[root].path, root, rel, roots_[root].dev, &out,
            [&](const std::string& child) { AddWatch(root, child); }, stop_,
            [&](const std::string& gone) { SetAside(root, gone, true); });
    }

    void SetAside(size_t root, const std::string& rel, bool watched) {
        unplaced_.push_back({root, rel, watched, std::chrono::steady_clock::now()});
    }

    // A folder not found for a long time was removed (or moved out of sight) in a way whose
    // change said nothing of it: its parent's watch came too late to see it go.
    void ForgetUnplacedLongGone() {
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(unplaced_, [&](const Dir& d) { return now - d.since > kUnplacedWait; });
    }

    // Folders kept aside are watched and listed where they are now (their path follows the
    // renames read since); those still not found stay aside for later renames.
    void PlaceUnplaced(std::vector<FsChange>& out) {
        std::vector<Dir> waiting = std::move(unplaced_);
        unplaced_.clear();
        for (size_t i = 0; i < waiting.size(); ++i) {
            // One below another kept aside finds its watch in place once that one is listed.
            const Dir& dir = waiting[i];
            const size_t before = unplaced_.size();
            const Placed placed = AddWatch(dir.root, dir.rel);
            if (placed == Placed::Gone) {
                if (unplaced_.size() > before) {
                    unplaced_.back().watched = dir.watched;
                    unplaced_.back().since = dir.since;
                }
                continue;
            }
            if (placed == Placed::Elsewhere) {
                unplaced_.push_back(dir);
                continue;
            }
            if (placed == Placed::Again && !dir.watched) continue;  // watched and listed already
            out.push_back({kFsAdded, true, dir.root, dir.rel});
            ListAndWatch(dir.root, dir.rel, out);
        }
    }

    void MoveKeptAside(size_t root, const std::string& from, const std::string& to) {
        for (std::vector<Dir>* list : {&unplaced_}) {
            for (Dir& dir : *list) {
                if (dir.root == root && IsBelowRelative(dir.rel, from, true))
                    dir.rel = to + dir.rel.substr(from.size());
            }
        }
        for (auto it = unwatched_.begin(); it != unwatched_.end();) {
            if (it->first.root == root && IsBelowRelative(it->first.rel, from, true)) {
                auto node = unwatched_.extract(it++);
                node.key().rel = to + node.key().rel.substr(from.size());
                unwatched_.insert(std::move(node));
            } else {
                ++it;
            }
        }
    }

    void ForgetKeptAside(size_t root, const std::string& folder) {
        std::erase_if(unplaced_, [&](const Dir& d) {
            return d.root == root && IsBelowRelative(d.rel, folder, true);
        });
        std::erase_if(unwatched_, [&](const auto& item) {
            return item.first.root == root && IsBelowRelative(item.first.rel, folder, true);
        });
    }

    // A folder the watch limit leaves out: what it holds now is what later looks compare with.
    void KeepUnwatched(size_t root, const std::string& rel) {
        Dir dir{root, rel};
        if (unwatched_.contains(dir)) return;
        unwatched_.emplace(std::move(dir), LookAtFolder(JoinRelative(roots_[root].path, rel)));
    }

    // Looks at every folder left without a watch: a watch that can be placed now takes over;
    // each is listed again, a lookup for each entry, and reports the difference from what it
    // held: a file written in place changes its size and time, not its folder's times.
    void CheckUnwatched(std::vector<FsChange>& out) {
        std::vector<Dir> folders;
        for (const auto& [dir, look] : unwatched_)
            folders.push_back(dir);
        for (const Dir& dir : folders) {
            if (stop_.stop_requested()) return;
            const auto it = unwatched_.find(dir);
            if (it == unwatched_.end()) continue;
            const std::string abs = JoinRelative(roots_[dir.root].path, dir.rel);
            // Still a folder there (a lookup: the listing below opens it once).
            struct stat st {};
            const bool there =
                StatAnyLength(abs, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            // Placed first, so that nothing made after the listing below is missed.
            const Placed placed = there ? AddWatch(dir.root, dir.rel) : Placed::Gone;
            if (placed == Placed::Gone || placed == Placed::Elsewhere) {
                unwatched_.erase(dir);  // its parent's watch or look reports that
                continue;
            }
            const bool watched = placed != Placed::Refused;
            FolderLook now = LookAtFolder(abs, &it->second);
            const FolderLook before = std::move(unwatched_[dir]);
            if (watched) {
                unwatched_.erase(dir);
            } else {
                unwatched_[dir] = now;
            }
            ReportDifference(dir, before, now, out);
        }
    }

    void ReportDifference(const Dir& dir, const FolderLook& before, const FolderLook& now,
                          std::vector<FsChange>& out) {
        // After what was read of it, so that whoever applies the additions holds its record.
        // Its own time last, after what its entries did to it (a time set with touch -d, say).
        const auto unread = [&] {
            if (now.ok && before.mtimeNs != now.mtimeNs)
                out.push_back({kFsModified, true, dir.root, dir.rel});
            if (!now.complete) out.push_back({kFsUnread, true, dir.root, dir.rel});
        };
        if (before.entries == now.entries) return unread();
        for (const auto& [name, was] : before.entries) {
            const auto there = now.entries.find(name);
            if (there == now.entries.end() || there->second.isDirectory != was.isDirectory) {
                const std::string rel = JoinRelative(dir.rel, name);
                if (was.isDirectory) ForgetKeptAside(dir.root, rel);
                out.push_back({kFsRemoved, was.isDirectory, dir.root, rel});
            }
        }
        for (const auto& [name, is] : now.entries) {
            const auto was = before.entries.find(name);
            const std::string rel = JoinRelative(dir.rel, name);
            if (was == before.entries.end() || was->second.isDirectory != is.isDirectory) {
                out.push_back({kFsAdded, is.isDirectory, dir.root, rel});
                if (is.isDirectory) AdoptFolder(dir.root, rel, out);
            } else if (!is.isDirectory && was->second != is) {
                out.push_back({kFsModified, false, dir.root, rel});
            }
        }
        unread();
    }

    bool IsWatched(size_t root, const std::string& rel) const {
        for (const auto& [wd, dir] : dirs_) {
            if (dir.root == root && dir.rel == rel) return true;
        }
        return false;
    }

    // Whether the folder at to carries the watch kept under from, as it does when that watch
    // followed the rename from there. Another folder at to now means that the watch kept under
    // from is on a folder made again under that name after the rename (its creation is still to
    // be read), but only while that folder is still at from and the one at to had no watch yet:
    // otherwise later changes have moved the paths on (a swap or rename of another folder onto
    // to, an ancestor renamed, two names swapped and swapped back), and the disk cannot tell;
    // the changes read later say where each folder went. True when it cannot be told (to is
    // gone already, or no watch can be placed).
    bool WatchFollowed(size_t root, const std::string& from, const std::string& to) {
        if (watchLimit_ > 0 && dirs_.size() >= watchLimit_) return true;
        const auto kept = std::find_if(dirs_.begin(), dirs_.end(), [&](const auto& d) {
            return d.second.root == root && d.second.rel == from;
        });
        // A nested file system's top folder keeps its own watch (one more would widen it).
        if (kept == dirs_.end() || kept->second.edge) return true;
        const int keptWd = kept->first;
        const int wd = inotify_add_watch(fd_, JoinRelative(roots_[root].path, to).c_str(), kWatchMask);
        if (wd < 0 || wd == keptWd) return true;
        // A folder at to with a watch of its own was heard of before: the two names are being
        // swapped (the disk may be a swap or two ahead, back where it was), or the disk moved on.
        if (dirs_.contains(wd) || std::any_of(displaced_.begin(), displaced_.end(),
                                              [&](const auto& d) { return d.first == wd; }))
            return true;
        const int there = inotify_add_watch(fd_, JoinRelative(roots_[root].path, from).c_str(), kWatchMask);
        if (there >= 0 && there != wd && !dirs_.contains(there)) inotify_rm_watch(fd_, there);
        if (there != keptWd) {
            inotify_rm_watch(fd_, wd);
            return true;
        }
        // A watch placed just now is the folder's first: it is taken as watched at to.
        dirs_.emplace(wd, Dir{root, to});
        Unsure(wd, Dir{root, to});
        return false;
    }

    void Unsure(int wd, const Dir& dir) {
        std::vector<Dir>& paths = unsure_[wd];
        if (paths.empty() || paths.back().root != dir.root || paths.back().rel != dir.rel)
            paths.push_back(Dir{dir.root, dir.rel});
    }

    // Whether changes wait in the kernel's queue.
    bool ChangesWaiting() const {
        int bytes = 0;
        return ioctl(fd_, FIONREAD, &bytes) != 0 || bytes > 0;
    }

    // Once every change is read, the disk and the changes agree (but for changes being made
    // right now, which the queue then holds): each watch whose path is unsure must find its
    // folder there. One that does not took a path the changes never gave that folder (a watch
    // placed at a path another folder had taken meanwhile, a swap taken for a replacement): what
    // was reported under it, and where it really is, is compared with the disk, and the folders
    // there are watched where they are.
    void Audit(std::vector<FsChange>& out) {
        const auto start = std::chrono::steady_clock::now();
        if (unsure_.empty() || pending_ || start < nextAudit_ || ChangesWaiting()) return;
        std::vector<Dir> wrong;
        std::vector<int> strays;
        for (const auto& [wd, paths] : unsure_) {
            const auto it = dirs_.find(wd);
            if (it == dirs_.end() || it->second.rel.empty() || it->second.edge) continue;
            const Dir& dir = it->second;
            const int there = inotify_add_watch(
                fd_, JoinRelative(roots_[dir.root].path, dir.rel).c_str(), kWatchMask);
            if (there == wd || (there < 0 && errno == ENAMETOOLONG)) continue;
            // Compared with the disk: every path it had since it was last found where it was
            // said to be (the folder may be at any of them, and each had its changes reported).
            wrong.insert(wrong.end(), paths.begin(), paths.end());
            wrong.push_back(dir);
            // The folder there has its own watch, under another path (also wrong), or none.
            if (there >= 0 && !dirs_.contains(there)) strays.push_back(there);
        }
        if (ChangesWaiting()) {
            // The disk moved on while it was looked at: a later quiet moment tells, after a rest
            // that keeps a stream of changes from paying for this again and again.
            for (const int wd : strays)
                inotify_rm_watch(fd_, wd);
            nextAudit_ = start + std::max<std::chrono::steady_clock::duration>(
                                     kAuditRest, (std::chrono::steady_clock::now() - start) * 10);
            return;
        }
        unsure_.clear();
        if (wrong.empty()) return;
        // The paths to compare: the wrong watches' (and, in turn, the folders' found there).
        std::set<std::pair<size_t, std::string>> areas;
        for (const Dir& dir : wrong) {
            if (!dir.rel.empty()) areas.insert({dir.root, dir.rel});
        }
        std::set<int> placed;
        placedWd_ = &placed;
        std::vector<std::pair<size_t, std::string>> compared;
        for (const auto& [root, rel] : areas) {
            if (std::any_of(compared.begin(), compared.end(), [&](const auto& c) {
                    return c.first == root && IsBelowRelative(rel, c.second, true);
                }))
                continue;
            compared.push_back({root, rel});
        }
        for (const auto& [root, rel] : compared) {
            const std::string abs = JoinRelative(roots_[root].path, rel);
            struct stat st {};
            if (StatAnyLength(abs, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
                out.push_back({kFsRemoved, true, root, rel});
                continue;
            }
            if (AddWatch(root, rel, true) == Placed::Refused) {
                out.push_back({kFsRescan, true, root, rel});
                continue;
            }
            ScanFolderTree(
                roots_[root].path, root, rel, roots_[root].dev, nullptr,
                [&](const std::string& child) { AddWatch(root, child, true); }, stop_);
            // Its own record first (a change reported elsewhere may have taken it away).
            out.push_back({kFsAdded, true, root, rel});
            out.push_back({kFsModified, true, root, rel});
            out.push_back({kFsRescan, true, root, rel});
        }
        placedWd_ = nullptr;
        // Watches under those paths that no folder there has are lost: where their folders
        // went is told by no change any more.
        for (auto it = dirs_.begin(); it != dirs_.end();) {
            const bool lost =
                !placed.contains(it->first) && !it->second.rel.empty() &&
                std::any_of(compared.begin(), compared.end(), [&](const auto& c) {
                    return c.first == it->second.root &&
                           IsBelowRelative(it->second.rel, c.second, true);
                });
            if (lost) {
                inotify_rm_watch(fd_, it->first);
                it = dirs_.erase(it);
            } else {
                ++it;
            }
        }
        for (const int wd : strays) {
            if (!dirs_.contains(wd)) inotify_rm_watch(fd_, wd);
        }
        unsure_.clear();
    }

    // The watch the kernel holds for the folder at rel now; -1 when there is none (a watch placed
    // to ask is taken away again).
    int WatchAt(size_t root, const std::string& rel) {
        const int wd =
            inotify_add_watch(fd_, JoinRelative(roots_[root].path, rel).c_str(), kWatchMask);
        if (wd >= 0 && !dirs_.contains(wd)) {
            inotify_rm_watch(fd_, wd);
            return -1;
        }
        return wd;
    }

    // What goes with the folder that left rel, as a move-out whose other half no watch heard.
    struct Leaving {
        std::optional<std::string> sighted;  // where it was last seen, when it was
        bool still = false;                  // and whether it is there now
        std::set<int> keep;                  // watches at rel or below it that stay
    };

    // Its watches go with it: those at rel and below it. Two watches may have the path rel,
    // though: a folder took the name before the change that says the other left it was read (a
    // swap with a folder not watched yet, say). Then the one that left is the one seen
    // elsewhere, or the one not at rel now, and the kernel is asked where each watch below rel
    // is; one found at neither place stays, and the check once all changes are read looks at it.
    Leaving LeavingFolder(size_t root, const std::string& rel) {
        Leaving leaving;
        std::vector<int> named;
        for (const auto& [wd, dir] : dirs_) {
            if (dir.root == root && dir.rel == rel && !dir.edge) named.push_back(wd);
        }
        if (named.empty()) return leaving;
        int left = named.front();
        if (named.size() > 1) {
            const int there = WatchAt(root, rel);
            auto it = std::find_if(named.begin(), named.end(), [&](int wd) {
                return wd != there && sightings_.contains(wd);
            });
            if (it == named.end())
                it = std::find_if(named.begin(), named.end(), [&](int wd) { return wd != there; });
            left = *it;
        }
        if (const auto seen = sightings_.find(left); seen != sightings_.end()) {
            std::string at = std::move(seen->second);
            sightings_.erase(seen);
            if (!IsBelowRelative(at, rel, true)) {
                leaving.still = WatchAt(root, at) == left;
                leaving.sighted = std::move(at);
            }
        }
        if (named.size() < 2) return leaving;
        for (const auto& [wd, dir] : dirs_) {
            if (wd == left || dir.root != root || dir.edge || !IsBelowRelative(dir.rel, rel, true))
                continue;
            if (dir.rel.size() > rel.size() && leaving.sighted &&
                WatchAt(root, *leaving.sighted + dir.rel.substr(rel.size())) == wd)
                continue;
            leaving.keep.insert(wd);
            if (WatchAt(root, dir.rel) != wd) Unsure(wd, dir);
        }
        return leaving;
    }

    // A folder moved out of sight: its watches would otherwise report under a stale path.
    void DropWatchesBelow(size_t root, const std::string& folder, const std::set<int>& keep = {}) {
        for (auto it = dirs_.begin(); it != dirs_.end();) {
            if (it->second.root == root && IsBelowRelative(it->second.rel, folder, true) &&
                !keep.contains(it->first)) {
                inotify_rm_watch(fd_, it->first);
                it = dirs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Watches follow a renamed folder's inode; only our record of their paths must move.
    void RenameWatchesBelow(size_t root, const std::string& from, const std::string& to,
                            const std::set<int>& keep = {}) {
        for (auto& [wd, dir] : dirs_) {
            if (dir.root == root && IsBelowRelative(dir.rel, from, true) && !keep.contains(wd)) {
                const bool top = dir.rel.size() == from.size();
                if (top) Unsure(wd, dir);
                dir.rel = to + dir.rel.substr(from.size());
                if (top) Unsure(wd, dir);
            }
        }
    }

    // Sets aside what is known of the folder at rel and below it (its watches, and the folders
    // kept aside for a later watch or look), whose name a rename just gave another entry. What
    // had that name was either replaced (an empty folder, whose watch the kernel then drops) or
    // took the other name in a swap, whose reverse rename comes next. The disk cannot tell:
    // changes are read after the fact, so the paths they give may be gone already.
    void DisplaceWatchesAt(size_t root, const std::string& rel) {
        DropDisplaced();
        for (auto it = dirs_.begin(); it != dirs_.end();) {
            if (it->second.root == root && IsBelowRelative(it->second.rel, rel, true)) {
                displaced_.emplace_back(it->first, it->second);
                it = dirs_.erase(it);
            } else {
                ++it;
            }
        }
        const auto below = [&](const Dir& d) {
            return d.root == root && IsBelowRelative(d.rel, rel, true);
        };
        for (auto it = unplaced_.begin(); it != unplaced_.end();) {
            if (below(*it)) {
                displacedUnplaced_.push_back(std::move(*it));
                it = unplaced_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = unwatched_.begin(); it != unwatched_.end();) {
            if (below(it->first)) {
                displacedUnwatched_.insert(unwatched_.extract(it++));
            } else {
                ++it;
            }
        }
    }

    // What was set aside belongs to a folder that was replaced: it goes.
    void DropDisplaced() {
        for (const auto& [wd, dir] : displaced_) {
            if (!dirs_.contains(wd)) inotify_rm_watch(fd_, wd);
        }
        displaced_.clear();
        displacedUnplaced_.clear();
        displacedUnwatched_.clear();
    }

    // Whether anything known of a folder at rel was set aside: then a folder was there, alive.
    bool DisplacedAt(const std::string& rel) const {
        return std::any_of(displaced_.begin(), displaced_.end(),
                           [&](const auto& d) { return d.second.rel == rel; }) ||
               std::any_of(displacedUnplaced_.begin(), displacedUnplaced_.end(),
                           [&](const Dir& d) { return d.rel == rel; }) ||
               std::any_of(displacedUnwatched_.begin(), displacedUnwatched_.end(),
                           [&](const auto& d) { return d.first.rel == rel; });
    }

    // Whether the rename from `old` to `now` undoes the one reported just before, nothing
    // reported in between: then the two swapped places, unless one entry went back and forth.
    // Of two folders, the one set aside at the first rename's new name tells: it is still there
    // (the kernel said nothing of its end) only when it took the other name in a swap; an empty
    // folder replaced by the first rename has had its watch dropped by then. (A file's is taken
    // for a swap: the names are read from the disk again then, which serves for both.) The first
    // rename is reported as the swap, the second not at all, and what was set aside by the first
    // goes to the name the other entry took.
    bool TakeExchange(const FsChange& old, const FsChange& now, std::vector<FsChange>& out) {
        const std::optional<LastRename> last = std::exchange(lastRename_, std::nullopt);
        if (!last || last->root != old.root || last->to != old.path || last->from != now.path ||
            last->end != out.size() || last->at + 1 >= out.size() ||
            out[last->at].action != kFsRenamedOld || out[last->at].path != last->from ||
            out[last->at + 1].action != kFsRenamedNew || out[last->at + 1].path != last->to) {
            return false;
        }
        if (old.isDirectory && last->isDirectory && !DisplacedAt(last->to)) return false;
        if (!last->isDirectory) DisplaceWatchesAt(old.root, last->to);
        const auto moveBack = [&](Dir& dir) {
            dir.rel = last->from + dir.rel.substr(last->to.size());
        };
        bool known = false;
        for (auto& [wd, dir] : displaced_) {
            known = known || dir.rel == last->to;
            if (dir.rel == last->to) Unsure(wd, dir);
            moveBack(dir);
            dirs_.insert_or_assign(wd, dir);
            if (dir.rel == last->from) Unsure(wd, dir);
        }
        for (Dir& dir : displacedUnplaced_) {
            known = known || dir.rel == last->to;
            moveBack(dir);
            unplaced_.push_back(std::move(dir));
        }
        while (!displacedUnwatched_.empty()) {
            auto node = displacedUnwatched_.extract(displacedUnwatched_.begin());
            known = known || node.key().rel == last->to;
            moveBack(node.key());
            unwatched_.insert(std::move(node));
        }
        displaced_.clear();
        displacedUnplaced_.clear();
        out[last->at].action = kFsExchanged;
        out[last->at + 1].isDirectory = old.isDirectory;
        // A folder never watched (its creation is still to be read) is watched and listed now.
        if (old.isDirectory && !known) AdoptFolder(old.root, last->from, out);
        // Folders kept aside below either side may be found now.
        if (!unplaced_.empty()) PlaceUnplaced(out);
        return true;
    }

    void FlushPendingAsRemoval(std::vector<FsChange>& out) {
        FsChange change = std::move(pending_->change);
        pending_.reset();
        change.action = kFsRemoved;
        const size_t root = change.root;
        const std::string rel = change.path;
        // A folder moved where no watch heard it come, but seen there already: its watches go
        // with it. Still there, what it holds is read again (what came into it meanwhile was
        // heard under the path it left); moved on since, the changes to come take its path on,
        // and the check once all are read tells whether they led to it.
        const Leaving leaving = change.isDirectory ? LeavingFolder(root, rel) : Leaving{};
        const std::optional<std::string>& sighted = leaving.sighted;
        const bool still = leaving.still;
        if (sighted) {
            RenameWatchesBelow(root, rel, *sighted, leaving.keep);
            MoveKeptAside(root, rel, *sighted);
        } else if (change.isDirectory) {
            DropWatchesBelow(root, rel, leaving.keep);
            ForgetKeptAside(root, rel);
        }
        out.push_back(std::move(change));
        if (sighted && still) {
            out.push_back({kFsAdded, true, root, *sighted});
            ListAndWatch(root, *sighted, out);
        }
        // An entry at that name now took it in a swap with one in a folder not watched (yet):
        // the swap's other half, which named it, was not heard. It is new there.
        struct stat st {};
        if (StatAnyLength(JoinRelative(roots_[root].path, rel), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        out.push_back({kFsAdded, S_ISDIR(st.st_mode), root, rel});
        if (S_ISDIR(st.st_mode)) AdoptFolder(root, rel, out);
    }

    static void PushModified(std::vector<FsChange>& out, FsChange change) {
        // A write usually brings a modification and a close-after-write: report it once.
        if (!out.empty() && out.back().action == kFsModified && out.back().root == change.root &&
            out.back().path == change.path) {
            return;
        }
        out.push_back(std::move(change));
    }

    void ReadAvailable(std::vector<FsChange>& out) {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) failed_ = true;
                return;
            }
            if (n == 0) return;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (at > n) break;
                Handle(*ev, out);
            }
            // Changes that come faster than they are read would otherwise grow one batch
            // without end: the rest waits in the kernel's queue for the next call.
            if (out.size() >= kMaxBatch) return;
        }
    }

    void Handle(const inotify_event& ev, std::vector<FsChange>& out) {
        if (ev.mask & IN_IGNORED) {
            // A watch set aside at a rename that the kernel drops was an empty folder the
            // rename replaced: it took no part in a swap.
            dirs_.erase(ev.wd);
            sightings_.erase(ev.wd);
            std::erase_if(displaced_, [&](const auto& d) { return d.first == ev.wd; });
            return;
        }
        if (ev.mask & IN_Q_OVERFLOW) {
            RecoverFromOverflow(out);
            return;
        }
        if (ev.mask & IN_UNMOUNT) {
            unmounted_ = true;
            return;
        }
        const auto it = dirs_.find(ev.wd);
        if (it == dirs_.end()) return;
        if ((ev.mask & kRootSelfMask) && ev.len == 0) {
            if (it->second.rel.empty()) RootReplaced(it->second.root, out);
            return;
        }
        if (ev.len == 0) return;
        const Dir dir = it->second;
        if (dir.edge) {
            if (ev.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
                PushModified(out, {kFsModified, true, dir.root, dir.rel});
            return;
        }
        const std::string name(ev.name, strnlen(ev.name, ev.len));
        FsChange change{0, (ev.mask & IN_ISDIR) != 0, dir.root, JoinRelative(dir.rel, name)};

        if (ev.mask & IN_ATTRIB) {
            // A folder without a watch whose rights changed: one that can be watched now was
            // unreadable until now, and is reported as changed (its own record) with everything
            // it holds. A watched folder's watch is given back at once.
            if (change.isDirectory && AddWatch(dir.root, change.path) == Placed::New) {
                const std::string rel = change.path;
                change.action = kFsModified;
                out.push_back(std::move(change));
                ListAndWatch(dir.root, rel, out);
                return;
            }
            // Otherwise its times may have been set (touch -d on a folder, the end of an
            // extraction or a copy that keeps times), which no write reports.
            change.action = kFsModified;
            PushModified(out, std::move(change));
            return;
        }

        if (ev.mask & IN_MOVED_TO) {
            if (pending_ && pending_->cookie == ev.cookie && pending_->change.root == dir.root) {
                FsChange old = std::move(pending_->change);
                pending_.reset();
                if (TakeExchange(old, change, out)) return;
                DropDisplaced();
                if (old.isDirectory && IsWatched(old.root, old.path) &&
                    !WatchFollowed(old.root, old.path, change.path)) {
                    // The watch kept under the old name is on a folder made again under that
                    // name after the rename (its creation is still to be read), and what the old
                    // name holds was listed from that one: the old name is removed, and the
                    // folder the rename took is new where it is.
                    old.action = kFsRemoved;
                    out.push_back(std::move(old));
                    change.action = kFsAdded;
                    const std::string rel = change.path;
                    out.push_back(std::move(change));
                    AdoptFolder(dir.root, rel, out);
                    return;
                }
                // A folder renamed before its creation was read never got its watch: watch it
                // under its new name and report what it holds.
                const bool adopt = old.isDirectory && !IsWatched(old.root, old.path);
                // What had the new name (a folder replaced, or the other side of a swap) keeps
                // its watches aside until the next change says which.
                // A file renamed merges nothing into the other name: what is known there is
                // set aside only if the rename turns out to be half of a swap.
                if (old.isDirectory) {
                    DisplaceWatchesAt(old.root, change.path);
                } else {
                    DropDisplaced();
                }
                if (old.isDirectory) {
                    RenameWatchesBelow(old.root, old.path, change.path);
                    MoveKeptAside(old.root, old.path, change.path);
                }
                LastRename last{old.root, old.path, change.path, old.isDirectory, out.size(), 0};
                old.action = kFsRenamedOld;
                out.push_back(std::move(old));
                change.action = kFsRenamedNew;
                const std::string rel = change.path;
                out.push_back(std::move(change));
                if (adopt) {
                    ForgetKeptAside(dir.root, rel);  // the listing below covers them
                    AdoptFolder(dir.root, rel, out);
                }
                // Folders below it that could not be watched at their old paths are found now.
                if (!unplaced_.empty()) PlaceUnplaced(out);
                last.end = out.size();
                lastRename_ = std::move(last);
                return;
            }
        }
        if (pending_) {
            FlushPendingAsRemoval(out);
            // This change came after the move-out, so its path is the one its folder has once
            // that is applied: a folder that left and was seen elsewhere took its watches there
            // (the path read before would name a place it left). One whose watch went with it
            // left the roots before this change.
            const auto now = dirs_.find(ev.wd);
            if (now == dirs_.end()) return;
            change.path = JoinRelative(now->second.rel, name);
        }

        if (ev.mask & IN_MOVED_FROM) {
            pending_ = PendingMove{ev.cookie, std::move(change)};
        } else if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
            change.action = kFsAdded;
            const bool adopt = change.isDirectory;
            const std::string rel = change.path;
            out.push_back(std::move(change));
            if (adopt) AdoptFolder(dir.root, rel, out);
        } else if (ev.mask & IN_DELETE) {
            change.action = kFsRemoved;
            if (change.isDirectory) ForgetKeptAside(change.root, change.path);
            out.push_back(std::move(change));
        } else if (ev.mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
            // A folder's: its last-write time alone was set (its entries' changes come as such).
            change.action = kFsModified;
            PushModified(out, std::move(change));
        }
    }

    int fd_;
    size_t watchLimit_;
    bool failed_ = false;
    bool limitHit_ = false;
    bool limitNoticed_ = false;
    bool unmounted_ = false;
    std::vector<Root> roots_;
    // Roots whose folder moved away or went, until a folder is at their path again.
    std::set<size_t> missing_;
    std::unordered_map<int, Dir> dirs_;
    std::optional<PendingMove> pending_;
    std::optional<LastRename> lastRename_;
    // Watches of a folder whose name a rename gave another entry, until the next change.
    std::vector<std::pair<int, Dir>> displaced_;
    std::vector<Dir> displacedUnplaced_;
    std::map<Dir, FolderLook> displacedUnwatched_;
    // Folders whose watch could not be placed at the path their event gave, for a while.
    std::vector<Dir> unplaced_;
    // Where a watched folder was last seen elsewhere than its path (Placed::Elsewhere).
    std::unordered_map<int, std::string> sightings_;
    // Watches whose path was taken from the disk while changes may have waited to be read, or
    // from a guess (a swap told from a replacement): checked once all changes are read.
    // Each with the paths it had since it was last found where it was said to be.
    std::map<int, std::vector<Dir>> unsure_;
    // While set, every watch placed or found at its path (the audit's walks).
    std::set<int>* placedWd_ = nullptr;
    std::chrono::steady_clock::time_point nextAudit_{};
    // Folders the watch limit left out, with what they held when last looked at.
    std::map<Dir, FolderLook> unwatched_;
    std::chrono::steady_clock::time_point nextUnwatchedCheck_{};
};

}  // namespace

std::unique_ptr<FsWatchBackend> CreateInotifyWatch(std::string* error, size_t watchLimit) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::string("inotify_init1: ") + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<InotifyWatch>(fd, watchLimit);
}

}  // namespace tolvane
