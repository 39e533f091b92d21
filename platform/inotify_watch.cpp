// inotify backend: one watch per directory below each root. New directories get their watch
// as soon as their creation is read and are then listed, so that entries made inside them in the
// meantime are reported as additions. A move is reported as a rename when its two halves (paired
// by cookie) follow each other; a lone half is a removal or an addition.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "platform/fs_watch.h"
#include "platform/fs_watch_scan.h"
#include "platform/long_path.h"

namespace tolvane {
namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// How long a move-out that ends a read waits for its move-in half.
constexpr int kMovePairWaitMs = 20;

class InotifyWatch final : public FsWatchBackend {
  public:
    explicit InotifyWatch(int fd) : fd_(fd) {}
    ~InotifyWatch() override { close(fd_); }

    bool AddRoot(const std::string& root) override {
        const size_t index = roots_.size();
        roots_.push_back({});
        struct stat st {};
        if (root.empty() || root.front() != '/' || stat(root.c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode)) {
            return false;
        }
        roots_[index] = {root, st.st_dev};
        if (!WatchTree(index)) {
            roots_[index] = {};
            return false;
        }
        return true;
    }

    bool Wait(int timeoutMs, std::vector<FsChange>& out) override {
        if (!Poll(timeoutMs)) return !failed_;
        ReadAvailable(out);
        // A move-out that ended the read may have its move-in half still on its way.
        while (pending_ && Poll(kMovePairWaitMs))
            ReadAvailable(out);
        if (pending_) FlushPendingAsRemoval(out);
        return !failed_;
    }

    bool TakeLimitNotice() override {
        if (!limitHit_ || limitNoticed_) return false;
        limitNoticed_ = true;
        return true;
    }

    const char* Name() const override { return "inotify"; }

  private:
    struct Root {
        std::string path;
        dev_t dev = 0;
    };
    struct Dir {
        size_t root;
        std::string rel;
    };
    struct PendingMove {
        uint32_t cookie;
        FsChange change;
    };

    bool Poll(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        for (;;) {
            const int n = poll(&p, 1, timeoutMs);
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
        if (!AddWatch(root, "")) return false;
        ScanFolderTree(roots_[root].path, root, "", roots_[root].dev, nullptr,
                       [&](const std::string& rel) { AddWatch(root, rel); });
        return true;
    }

    // The kernel dropped changes: renames among them may have left the watches' paths stale and
    // folders made meanwhile unwatched. Start the watches over and ask for every root to be
    // compared with the disk.
    void RecoverFromOverflow(std::vector<FsChange>& out) {
        if (pending_) FlushPendingAsRemoval(out);
        for (const auto& [wd, dir] : dirs_)
            inotify_rm_watch(fd_, wd);
        dirs_.clear();
        for (size_t root = 0; root < roots_.size(); ++root) {
            if (roots_[root].path.empty() || !WatchTree(root)) continue;
            out.push_back({kFsRescan, true, root, ""});
        }
    }

    bool AddWatch(size_t root, const std::string& rel) {
        const std::string abs = JoinRelative(roots_[root].path, rel);
        int wd = inotify_add_watch(fd_, abs.c_str(), kWatchMask);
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
            if (errno == ENOSPC || errno == ENOMEM) limitHit_ = true;
            return false;
        }
        dirs_[wd] = {root, rel};
        return true;
    }

    // Watches and lists a folder that just appeared, reporting its contents as additions.
    void AdoptFolder(size_t root, const std::string& rel, std::vector<FsChange>& out) {
        if (!AddWatch(root, rel)) return;
        ScanFolderTree(roots_[root].path, root, rel, roots_[root].dev, &out,
                       [&](const std::string& child) { AddWatch(root, child); });
    }

    bool IsWatched(size_t root, const std::string& rel) const {
        for (const auto& [wd, dir] : dirs_) {
            if (dir.root == root && dir.rel == rel) return true;
        }
        return false;
    }

    // A folder moved out of sight: its watches would otherwise report under a stale path.
    void DropWatchesBelow(size_t root, const std::string& folder) {
        for (auto it = dirs_.begin(); it != dirs_.end();) {
            if (it->second.root == root && IsBelowRelative(it->second.rel, folder, true)) {
                inotify_rm_watch(fd_, it->first);
                it = dirs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Watches follow a renamed folder's inode; only our record of their paths must move.
    void RenameWatchesBelow(size_t root, const std::string& from, const std::string& to) {
        for (auto& [wd, dir] : dirs_) {
            if (dir.root == root && IsBelowRelative(dir.rel, from, true)) {
                dir.rel = to + dir.rel.substr(from.size());
            }
        }
    }

    void FlushPendingAsRemoval(std::vector<FsChange>& out) {
        FsChange change = std::move(pending_->change);
        pending_.reset();
        change.action = kFsRemoved;
        if (change.isDirectory) DropWatchesBelow(change.root, change.path);
        out.push_back(std::move(change));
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
        }
    }

    void Handle(const inotify_event& ev, std::vector<FsChange>& out) {
        if (ev.mask & IN_IGNORED) {
            dirs_.erase(ev.wd);
            return;
        }
        if (ev.mask & IN_Q_OVERFLOW) {
            RecoverFromOverflow(out);
            return;
        }
        const auto it = dirs_.find(ev.wd);
        if (it == dirs_.end() || ev.len == 0) return;
        const Dir dir = it->second;
        FsChange change{0, (ev.mask & IN_ISDIR) != 0, dir.root,
                        JoinRelative(dir.rel, std::string(ev.name, strnlen(ev.name, ev.len)))};

        if (ev.mask & IN_MOVED_TO) {
            if (pending_ && pending_->cookie == ev.cookie && pending_->change.root == dir.root) {
                FsChange old = std::move(pending_->change);
                pending_.reset();
                // A folder renamed before its creation was read never got its watch: watch it
                // under its new name and report what it holds.
                const bool adopt = old.isDirectory && !IsWatched(old.root, old.path);
                if (old.isDirectory) RenameWatchesBelow(old.root, old.path, change.path);
                old.action = kFsRenamedOld;
                out.push_back(std::move(old));
                change.action = kFsRenamedNew;
                const std::string rel = change.path;
                out.push_back(std::move(change));
                if (adopt) AdoptFolder(dir.root, rel, out);
                return;
            }
        }
        if (pending_) FlushPendingAsRemoval(out);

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
            out.push_back(std::move(change));
        } else if ((ev.mask & (IN_MODIFY | IN_CLOSE_WRITE)) && !change.isDirectory) {
            change.action = kFsModified;
            PushModified(out, std::move(change));
        }
    }

    int fd_;
    bool failed_ = false;
    bool limitHit_ = false;
    bool limitNoticed_ = false;
    std::vector<Root> roots_;
    std::unordered_map<int, Dir> dirs_;
    std::optional<PendingMove> pending_;
};

}  // namespace

std::unique_ptr<FsWatchBackend> CreateInotifyWatch(std::string* error) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::string("inotify_init1: ") + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<InotifyWatch>(fd);
}

}  // namespace tolvane
