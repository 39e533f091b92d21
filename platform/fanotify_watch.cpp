// fanotify backend: one file-system mark per file system holding a root, reporting the handle
// of the parent folder and the entry's name; a rename arrives as one event with both sides.
// Parent handles are resolved to paths through a descriptor on a root of their file system,
// opened for one batch of changes at a time: nothing stays open on a root between batches, so
// its file system can be unmounted while it is watched. The kernel drops the mark when the file
// system goes; nothing is reported then, and a file system mounted at the root later is another
// one, not marked. Changes outside every root are dropped, but for a root folder itself moved
// away, removed or made again, which is reported as the root replaced. A swap of two names
// (renameat2 with RENAME_EXCHANGE) comes as two renames, the second the first's reverse, made
// one after the other by the one call: a read can fall between them, and so can the changes of
// anything else on the file system.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/fs_watch.h"
#include "platform/fs_watch_scan.h"
#include "platform/long_path.h"

namespace tolvane {
namespace {

// Bounds each folder cache; when full it starts over (entries are found again from the kernel).
constexpr size_t kMaxCachedFolders = 1 << 20;

// How long a read that ended on a rename whose old name is taken again waits for the swap's other
// half, which the kernel makes at once after it.
constexpr int kOtherHalfMs = 50;
// How many renames at most wait for a second half at once; the oldest gives way.
constexpr size_t kMaxFirstHalves = 64;

constexpr uint64_t kMarkMask =
    FAN_CREATE | FAN_DELETE | FAN_RENAME | FAN_MODIFY | FAN_CLOSE_WRITE | FAN_ATTRIB | FAN_ONDIR;

bool SameFsid(const fsid_t& a, const fsid_t& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Calls visit(type, start, end) for each information record of the event that begins at
// `begin`, until one is malformed. Records are packed without padding: each header is copied out
// before it is read.
template <typename Visit>
void ForEachInfoRecord(const fanotify_event_metadata& meta, const char* begin, Visit visit) {
    const char* const end = begin + meta.event_len;
    for (const char* at = begin + meta.metadata_len;
         at + sizeof(fanotify_event_info_header) <= end;) {
        fanotify_event_info_header hdr;
        std::memcpy(&hdr, at, sizeof hdr);
        if (hdr.len < sizeof(fanotify_event_info_fid) || at + hdr.len > end) return;
        visit(hdr.info_type, at, at + hdr.len);
        at += hdr.len;
    }
}

class FanotifyWatch final : public FsWatchBackend {
  public:
    explicit FanotifyWatch(int fd) : fd_(fd) {}
    ~FanotifyWatch() override { close(fd_); }

    bool AddRoot(const std::string& root) override {
        roots_.push_back({});
        Root& r = roots_.back();
        if (root.empty() || root.front() != '/') {
            errno = EINVAL;
            return false;
        }
        const Descriptor dfd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dfd.get() < 0) return false;
        struct statfs sf {};
        struct stat st {};
        // Changes are placed by the paths the kernel gives, so the root is known by its own:
        // a root given through a link or with a final "/" would otherwise never match one.
        const std::optional<std::string> path = PathOfDescriptor(dfd.get());
        if (!path) {
            errno = ENOENT;
            return false;
        }
        if (fstatfs(dfd.get(), &sf) != 0 || fstat(dfd.get(), &st) != 0) return false;
        // Marking a file system marked already only renews its mark. The kernel refuses file
        // systems that give no handles or no id (FUSE) and btrfs subvolumes but the top one.
        if (fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kMarkMask, dfd.get(), nullptr) !=
            0) {
            return false;
        }
        r.path = *path;
        r.watched = true;
        r.fsid = sf.f_fsid;
        r.dev = st.st_dev;
        return true;
    }

    void RemoveRoot(size_t root) override {
        if (root >= roots_.size() || !roots_[root].watched) return;
        Root& r = roots_[root];
        bool shared = false;
        for (size_t i = 0; i < roots_.size(); ++i) {
            if (i != root && roots_[i].watched && SameFsid(roots_[i].fsid, r.fsid)) shared = true;
        }
        // The mark goes with the last root of its file system; a file system that went took its
        // mark along, and one mounted at the path since is not ours to unmark.
        if (!shared) {
            const Descriptor dfd(open(r.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            struct statfs sf {};
            if (dfd.get() >= 0 && fstatfs(dfd.get(), &sf) == 0 && SameFsid(sf.f_fsid, r.fsid)) {
                fanotify_mark(fd_, FAN_MARK_REMOVE | FAN_MARK_FILESYSTEM, kMarkMask, dfd.get(),
                              nullptr);
            }
        }
        r = Root{};
        if (root < mounts_.size()) mounts_[root].reset();
        std::erase_if(folders_, [&](const auto& item) { return item.second.root == root; });
    }


    bool Wait(int timeoutMs, std::vector<FsChange>& out) override {
        // A rename's place in the changes of an earlier call is gone with them.
        halves_.clear();
        movedEntries_.clear();
        movedIndex_.clear();
        pollfd p{fd_, POLLIN, 0};
        const int n = PollUnlessStopped(p, timeoutMs);
        if (n < 0) return errno == EINTR;
        if (n == 0) return true;
        if (p.revents & (POLLERR | POLLNVAL)) return false;
        alignas(fanotify_event_metadata) char buffer[64 * 1024];
        for (;;) {
            const ssize_t len = read(fd_, buffer, sizeof buffer);
            if (len < 0 && errno == EINTR) continue;
            if (len < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            if (len <= 0) {
                if (AwaitOtherHalf()) continue;
                // Every queued change has been read: the output has caught up with the disk.
                SettleMovedEntries(out);
                return true;
            }
            const BatchMounts batch(*this);
            // Records are packed without padding: copy each header out before reading it.
            for (ssize_t at = 0;
                 at + static_cast<ssize_t>(sizeof(fanotify_event_metadata)) <= len;) {
                fanotify_event_metadata meta;
                std::memcpy(&meta, buffer + at, sizeof meta);
                if (meta.vers != FANOTIFY_METADATA_VERSION) return false;
                if (meta.event_len < sizeof meta || at + meta.event_len > len) break;
                if (meta.fd >= 0) close(meta.fd);
                Handle(meta, buffer + at, out);
                at += meta.event_len;
            }
        }
    }

    bool TakeLimitNotice() override { return false; }
    const char* Name() const override { return "fanotify"; }
    int PollDescriptor() const override { return fd_; }

  private:
    struct Root {
        std::string path;  // no trailing "/" except for "/" itself
        bool watched = false;
        fsid_t fsid{};
        dev_t dev = 0;
    };
    struct Located {
        size_t root;
        std::string rel;
        bool operator==(const Located&) const = default;
    };
    // A rename reported within one root that may be the first half of a swap.
    struct FirstHalf {
        Located from, to;
        // Its old and new names as the kernel gave them: folder handle key and name.
        std::string oldFolder, oldName, newFolder, newName;
        bool isDirectory;
        std::string self;  // the entry's handle key
        size_t at;         // where its changes are in the output
        bool waited = false;  // whether a read that ended after it waited for its other half
    };

    // A file handle as the kernel reports it: file system id, handle type and bytes.
    struct HandleRecord {
        fsid_t fsid{};
        std::string key;   // fsid, type and bytes: the cache key
        std::string name;  // the entry name that follows a directory handle, if any
        const char* handle = nullptr;
        size_t handleSize = 0;
    };

    static std::optional<HandleRecord> ReadHandle(const char* record, const char* end, bool named) {
        HandleRecord h;
        file_handle head;
        const char* const handleAt = record + offsetof(fanotify_event_info_fid, handle);
        if (handleAt + sizeof head > end) return std::nullopt;
        std::memcpy(&h.fsid, record + offsetof(fanotify_event_info_fid, fsid), sizeof h.fsid);
        std::memcpy(&head, handleAt, sizeof head);
        const char* const after = handleAt + sizeof head + head.handle_bytes;
        if (head.handle_bytes > MAX_HANDLE_SZ || after > end) return std::nullopt;
        h.handle = handleAt;
        h.handleSize = sizeof head + head.handle_bytes;
        h.key.assign(reinterpret_cast<const char*>(&h.fsid), sizeof h.fsid);
        h.key.append(handleAt + offsetof(file_handle, handle_type), sizeof(int));
        h.key.append(handleAt + sizeof head, head.handle_bytes);
        if (named) {
            if (after >= end) return std::nullopt;
            h.name.assign(after, strnlen(after, static_cast<size_t>(end - after)));
        }
        return h;
    }

    // The innermost root holding an absolute path (the root itself gives an empty rel).
    std::optional<Located> Locate(const fsid_t& fsid, const std::string& full) const {
        std::optional<Located> best;
        size_t bestLength = 0;
        for (size_t i = 0; i < roots_.size(); ++i) {
            const Root& r = roots_[i];
            if (!r.watched || !SameFsid(fsid, r.fsid)) continue;
            std::string rel;
            if (full == r.path) {
                rel.clear();
            } else {
                const std::string prefix = r.path == "/" ? "/" : r.path + "/";
                if (full.size() <= prefix.size() || full.compare(0, prefix.size(), prefix) != 0) {
                    continue;
                }
                rel = full.substr(prefix.size());
            }
            if (!best || r.path.size() >= bestLength) {
                best = Located{i, rel};
                bestLength = r.path.size();
            }
        }
        return best;
    }

    // The absolute path of an entry in a root.
    std::string FullPath(const Located& at) const {
        const std::string& root = roots_[at.root].path;
        if (at.rel.empty()) return root;
        return root == "/" ? "/" + at.rel : root + "/" + at.rel;
    }

    // A descriptor on the file system of a root, which open_by_handle_at needs: opened at the
    // first need in a batch of changes and closed at its end (see BatchMounts). -1 when no folder
    // at or above the root's path is on that file system now (it was unmounted).
    int MountOf(size_t root) {
        if (mounts_.size() < roots_.size()) mounts_.resize(roots_.size());
        std::optional<Descriptor>& mount = mounts_[root];
        if (!mount) {
            // Any folder of the file system serves: a root moved away or not made again yet is
            // reached through the nearest folder above its path that is still on it.
            std::string path = roots_[root].path;
            for (;;) {
                mount.emplace(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                struct statfs sf {};
                if (mount->get() >= 0 && fstatfs(mount->get(), &sf) == 0 &&
                    SameFsid(sf.f_fsid, roots_[root].fsid)) {
                    break;
                }
                mount->Reset(-1);
                const size_t slash = path.find_last_of('/');
                if (path == "/" || slash == std::string::npos) break;
                path.resize(slash == 0 ? 1 : slash);
            }
        }
        return mount->get();
    }

    // Closes the descriptors MountOf opened when a batch of changes has been handled.
    class BatchMounts {
      public:
        explicit BatchMounts(FanotifyWatch& watch) : watch_(watch) {}
        ~BatchMounts() { watch_.mounts_.clear(); }
        BatchMounts(const BatchMounts&) = delete;
        BatchMounts& operator=(const BatchMounts&) = delete;

      private:
        FanotifyWatch& watch_;
    };

    // Opens the entry a handle names (O_PATH), through a root on its file system; -1 (errno set)
    // when there is no such root or the entry is gone.
    int OpenHandle(const HandleRecord& h) {
        int mount = -1;
        for (size_t i = 0; i < roots_.size() && mount < 0; ++i) {
            if (roots_[i].watched && SameFsid(h.fsid, roots_[i].fsid)) mount = MountOf(i);
        }
        if (mount < 0) {
            errno = EXDEV;
            return -1;
        }
        // open_by_handle_at wants a writable, aligned handle structure.
        std::vector<uint64_t> copy(h.handleSize / sizeof(uint64_t) + 1);
        std::memcpy(copy.data(), h.handle, h.handleSize);
        return open_by_handle_at(mount, reinterpret_cast<file_handle*>(copy.data()),
                                 O_PATH | O_CLOEXEC);
    }

    // Where a folder handle points. Folders seen before are answered from the cache, which
    // follows the changes in the order they happened; others are asked of the kernel, which
    // knows only where they are now. The mark covers the whole file system, so most changes
    // happen outside the roots: folders found there are remembered too, as asking the kernel
    // for each of their changes is slow enough to fall behind a busy system.
    std::optional<Located> LocateFolder(const HandleRecord& h) {
        if (const auto it = folders_.find(h.key); it != folders_.end()) return it->second;
        if (const auto it = edges_.find(h.key); it != edges_.end()) {
            edgesTouched_.push_back(it->second);
            return std::nullopt;
        }
        if (outside_.contains(h.key)) return std::nullopt;
        const Descriptor dfd(OpenHandle(h));
        if (dfd.get() < 0) return std::nullopt;  // the folder is gone already
        const std::optional<std::string> dir = PathOfDescriptor(dfd.get());
        if (!dir) return std::nullopt;
        std::optional<Located> at = Locate(h.fsid, *dir);
        // The mark covers the whole file system, nested btrfs subvolumes and snapshots included,
        // which a walk of the root never enters: a folder on another device is outside. The top
        // folder of one, listed as a folder of the root, has its own time followed: the changes
        // of its entries set it.
        struct stat st {};
        if (at && (fstat(dfd.get(), &st) != 0 || st.st_dev != roots_[at->root].dev)) {
            if (IsEdge(*at)) {
                if (edges_.size() >= kMaxCachedFolders) edges_.clear();
                edges_[h.key] = *at;
                edgesTouched_.push_back(*at);
                return std::nullopt;
            }
            at.reset();
        }
        if (at) {
            Remember(h.key, *at);
        } else {
            if (outside_.size() >= kMaxCachedFolders) outside_.clear();
            outside_.insert(h.key);
        }
        return at;
    }

    // Whether the folder at `at`, on another device than its root, is the top folder of a
    // nested file system inside the root (a btrfs subvolume or snapshot): its parent lies on the
    // root's device, and it is no mount point (whose file system is a root of its own).
    bool IsEdge(const Located& at) const {
        if (at.rel.empty()) return false;
        struct statx sx {};
        if (StatxAnyLength(FullPath(at), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0 ||
            !S_ISDIR(sx.stx_mode) ||
            ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
             (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0))
            return false;
        const size_t slash = at.rel.rfind('/');
        const std::string parent =
            JoinRelative(roots_[at.root].path, slash == std::string::npos ? "" : at.rel.substr(0, slash));
        struct stat st {};
        return StatAnyLength(parent, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               st.st_dev == roots_[at.root].dev;
    }

    // A folder found at `at` by a change. One on another device than its root (a btrfs
    // subvolume made, or renamed, there) is outside: a walk never enters it.
    void Remember(const std::string& key, const Located& at) {
        struct stat st {};
        if (!at.rel.empty() && StatAnyLength(FullPath(at), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_dev != roots_[at.root].dev) {
            folders_.erase(key);
            if (IsEdge(at)) {
                if (edges_.size() >= kMaxCachedFolders) edges_.clear();
                edges_[key] = at;
                return;
            }
            if (outside_.size() >= kMaxCachedFolders) outside_.clear();
            outside_.insert(key);
            return;
        }
        if (folders_.size() >= kMaxCachedFolders) folders_.clear();
        folders_[key] = at;
    }

    // The entry named by a directory-handle-and-name record.
    std::optional<Located> Resolve(const HandleRecord& h) {
        if (h.name.empty() || h.name == ".") return std::nullopt;
        std::optional<Located> dir = LocateFolder(h);
        if (!dir) return std::nullopt;
        return Located{dir->root, JoinRelative(dir->rel, h.name)};
    }

    // Cached folders at or below `folder` move to `to` (or are forgotten when to is null).
    void MoveCachedFolders(const Located& folder, const Located* to) {
        // A nested file system's top folder is found again where it is now, when it is asked
        // for.
        std::erase_if(edges_, [&](const auto& item) {
            return item.second.root == folder.root && IsBelowRelative(item.second.rel, folder.rel, true);
        });
        for (auto it = folders_.begin(); it != folders_.end();) {
            Located& at = it->second;
            if (at.root == folder.root && IsBelowRelative(at.rel, folder.rel, true)) {
                if (to) {
                    at = Located{to->root, to->rel + at.rel.substr(folder.rel.size())};
                } else {
                    it = folders_.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }

    void Handle(const fanotify_event_metadata& meta, const char* begin,
                std::vector<FsChange>& out) {
        if (meta.mask & FAN_Q_OVERFLOW) {
            // Changes were dropped (the queue is unlimited, so only when the kernel ran out of
            // memory): what the caches learnt from them is lost too. Every root is compared with
            // the disk.
            folders_.clear();
            edges_.clear();
            outside_.clear();
            halves_.clear();
            for (size_t root = 0; root < roots_.size(); ++root) {
                if (roots_[root].watched) out.push_back({kFsRescan, true, root, ""});
            }
            return;
        }
        edgesTouched_.clear();
        std::optional<Located> entry, from, to;
        // The names the event gives (a rename's both) as the kernel gave them.
        std::optional<HandleRecord> named, oldName, newName;
        std::optional<HandleRecord> self;  // the handle of the entry itself
        // A change of a folder's own attributes names the folder itself (a mark on a whole file
        // system is not told its name): "." in it, or no name.
        std::optional<HandleRecord> folderItself;
        ForEachInfoRecord(meta, begin, [&](uint8_t type, const char* at, const char* recordEnd) {
            std::optional<HandleRecord> h;
            switch (type) {
                case FAN_EVENT_INFO_TYPE_DFID_NAME:
                    if ((h = ReadHandle(at, recordEnd, true))) {
                        named = h;
                        entry = Resolve(*h);
                        if (h->name.empty() || h->name == ".") folderItself = h;
                    }
                    break;
                case FAN_EVENT_INFO_TYPE_DFID:
                    folderItself = ReadHandle(at, recordEnd, false);
                    break;
                case FAN_EVENT_INFO_TYPE_OLD_DFID_NAME:
                    if ((h = ReadHandle(at, recordEnd, true))) {
                        oldName = h;
                        from = Resolve(*h);
                    }
                    break;
                case FAN_EVENT_INFO_TYPE_NEW_DFID_NAME:
                    if ((h = ReadHandle(at, recordEnd, true))) {
                        newName = h;
                        to = Resolve(*h);
                    }
                    break;
                case FAN_EVENT_INFO_TYPE_FID:
                    self = ReadHandle(at, recordEnd, false);
                    break;
                default:
                    break;
            }
        });
        const bool isDir = (meta.mask & FAN_ONDIR) != 0;
        if (isDir && (meta.mask & (FAN_RENAME | FAN_CREATE | FAN_DELETE)))
            ReportReplacedRoots(meta, begin, out);
        if (meta.mask & (FAN_RENAME | FAN_CREATE | FAN_DELETE)) {
            // An entry of a nested file system's top folder made, removed or renamed: the
            // folder's own time changed.
            for (const Located& edge : edgesTouched_) {
                const FsChange change{kFsModified, true, edge.root, edge.rel};
                if (out.empty() || out.back().action != kFsModified ||
                    out.back().root != change.root || out.back().path != change.path)
                    out.push_back(change);
            }
        }

        if ((meta.mask & FAN_RENAME) && oldName && newName && self &&
            TakeExchange(*oldName, *newName, isDir, *self, out))
            return;
        if (meta.mask & (FAN_CREATE | FAN_DELETE | FAN_RENAME)) {
            // A name made, removed or renamed in a folder of a rename after it: no swap's second
            // half can follow it any more.
            const auto inFolderOf = [](const std::optional<HandleRecord>& h,
                                       const FirstHalf& half) {
                return h && (h->key == half.oldFolder || h->key == half.newFolder);
            };
            std::erase_if(halves_, [&](const FirstHalf& half) {
                return inFolderOf(named, half) || inFolderOf(oldName, half) ||
                       inFolderOf(newName, half);
            });
        }
        if (meta.mask & FAN_RENAME) {
            // The folders cached at the new name were replaced (by an empty folder), or took the
            // other name in a swap and may have moved on since (the disk cannot tell: changes are
            // read after the fact): they are found again from the kernel when next asked for. A
            // file renamed onto a folder's name is half of a swap, which its second half tells;
            // when a folder is at its old name already, changes inside it may come between them.
            if (to && from && (isDir || FolderAt(*from))) MoveCachedFolders(*to, nullptr);
            if (isDir && from) MoveCachedFolders(*from, to ? &*to : nullptr);
            if (isDir && to && self) Remember(self->key, *to);
            if (from && to && from->root == to->root) {
                // Changes read in this same pass were resolved after the rename happened, so
                // those inside the folder name its new path: give them back the path they had.
                // So does the listing of a folder that came in before the rename (it found the
                // folder under its new name already), the folder's own addition included.
                if (isDir) {
                    for (FsChange& c : out) {
                        if (c.root == to->root && (IsBelowRelative(c.path, to->rel, false) ||
                                                   (c.action == kFsAdded && c.path == to->rel))) {
                            c.path = from->rel + c.path.substr(to->rel.size());
                        }
                    }
                    // So do the places noted for the entries those changes moved there, and the
                    // names of the renames that wait for a second half.
                    const auto giveBack = [&](Located& at) {
                        if (at.root == to->root && IsBelowRelative(at.rel, to->rel, false))
                            at.rel = from->rel + at.rel.substr(to->rel.size());
                    };
                    for (MovedEntry& moved : movedEntries_) {
                        if (moved.at) giveBack(*moved.at);
                    }
                    for (FirstHalf& half : halves_) {
                        giveBack(half.from);
                        giveBack(half.to);
                    }
                }
                if (oldName && newName && self) {
                    if (halves_.size() >= kMaxFirstHalves) halves_.erase(halves_.begin());
                    halves_.push_back({*from, *to, oldName->key, oldName->name, newName->key,
                                       newName->name, isDir, self->key, out.size()});
                }
                out.push_back({kFsRenamedOld, isDir, from->root, from->rel});
                out.push_back({kFsRenamedNew, isDir, to->root, to->rel});
                if (self) NoteMovedEntry(to, isDir, *self, out.size());
            } else {
                if (from) out.push_back({kFsRemoved, isDir, from->root, from->rel});
                // Folders below one that came in from outside are no longer outside.
                if (to && isDir && !from) outside_.clear();
                if (to) Adopt(*to, isDir, out);
                if (self && (from || to)) NoteMovedEntry(to, isDir, *self, out.size());
            }
        }
        if (!entry && folderItself && isDir && (meta.mask & (FAN_ATTRIB | FAN_MODIFY))) {
            // Its times were set (touch -d): reported as a change of the folder, not a root's.
            std::optional<Located> folder = LocateFolder(*folderItself);
            // A nested file system's top folder is one of its root's folders too.
            if (const auto edge = edges_.find(folderItself->key); !folder && edge != edges_.end())
                folder = edge->second;
            if (folder && !folder->rel.empty())
                out.push_back({kFsModified, true, folder->root, folder->rel});
            return;
        }
        if (!entry) {
            if ((meta.mask & FAN_DELETE) && isDir && self) outside_.erase(self->key);
            return;
        }
        const bool created = meta.mask & FAN_CREATE;
        const bool deleted = meta.mask & FAN_DELETE;
        // Also a folder's: its times were set (touch -d, the end of an extraction or a copy that
        // keeps times: FAN_ATTRIB, or FAN_MODIFY when the last write alone was), which no change
        // of its entries reports. A file's times set likewise come the same way.
        const bool modified = meta.mask & (FAN_ATTRIB | FAN_MODIFY | FAN_CLOSE_WRITE);
        // The kernel may merge a creation and a deletion of one name into one event (with any
        // queued event of the same name and kind, not only the last one); whether an entry of
        // that kind exists now tells their order. An entry of the other kind there now (a file
        // removed and a folder made under its name) has events of its own.
        bool existsNow = true;
        if (created && deleted) {
            struct stat st {};
            existsNow = StatAnyLength(FullPath(*entry), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(st.st_mode) == isDir;
        }
        if (deleted && existsNow && created) {
            out.push_back({kFsRemoved, isDir, entry->root, entry->rel});
        }
        if (created) {
            out.push_back({kFsAdded, isDir, entry->root, entry->rel});
            // Learn a new folder's handle now, so that changes inside it are placed where it was
            // at the time, even when it is renamed before they are read.
            if (isDir && self && !deleted) Remember(self->key, *entry);
        }
        if (modified) {
            const FsChange change{kFsModified, isDir, entry->root, entry->rel};
            if (out.empty() || out.back().action != kFsModified || out.back().root != change.root ||
                out.back().path != change.path) {
                out.push_back(change);
            }
        }
        if (deleted && !(existsNow && created)) {
            out.push_back({kFsRemoved, isDir, entry->root, entry->rel});
        }
        // A folder goes after its contents, so forgetting its own handle is enough.
        if (deleted && isDir && self) folders_.erase(self->key);
    }

    // Reports a rename from `oldName` to `newName` of the entry `self` that undoes a rename
    // reported before, of another entry, together with it as the swap they are. The kernel makes
    // the two renames of a swap one after the other while it holds both folders: no name is made,
    // removed or renamed in either between them (a change that does ends the wait for the second
    // half), but the changes of others elsewhere and writes may fall between them, and those
    // happened after the swap, where the first rename's place in the output has it. The names are
    // compared as the kernel gave them, not as their folders resolve now: the first rename has
    // moved the folders cached below it, and a folder asked of the kernel is found where it is
    // now, which the two renames need not see alike. The first rename is reported as the swap,
    // the second not at all. False when no rename reported is the first half, or its changes are
    // no longer as it left them.
    bool TakeExchange(const HandleRecord& oldName, const HandleRecord& newName, bool isDir,
                      const HandleRecord& self, std::vector<FsChange>& out) {
        const auto it = std::find_if(halves_.begin(), halves_.end(), [&](const FirstHalf& half) {
            return oldName.key == half.newFolder && oldName.name == half.newName &&
                   newName.key == half.oldFolder && newName.name == half.oldName &&
                   self.key != half.self;
        });
        if (it == halves_.end()) return false;
        const FirstHalf first = *it;
        halves_.erase(it);
        if (first.at + 1 >= out.size() || out[first.at].action != kFsRenamedOld ||
            out[first.at].path != first.from.rel || out[first.at + 1].action != kFsRenamedNew ||
            out[first.at + 1].path != first.to.rel) {
            return false;
        }
        if (!first.isDirectory) MoveCachedFolders(first.to, nullptr);
        if (isDir) Remember(self.key, first.from);
        out[first.at].action = kFsExchanged;
        out[first.at + 1].isDirectory = isDir;
        NoteMovedEntry(first.from, isDir, self, out.size());
        return true;
    }

    bool FolderAt(const Located& at) const {
        struct stat st {};
        return StatAnyLength(FullPath(at), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }

    // Once all queued changes have been read: when a rename reported may be the first half of a
    // swap whose second was not queued yet (its old name holds an entry again), waits a moment
    // for more, once for each such rename. True when more came.
    bool AwaitOtherHalf() {
        bool wait = false;
        for (FirstHalf& half : halves_) {
            struct stat st {};
            if (half.waited ||
                StatAnyLength(FullPath(half.from), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            half.waited = true;
            wait = true;
        }
        if (!wait) return false;
        pollfd more{fd_, POLLIN, 0};
        return PollUnlessStopped(more, kOtherHalfMs) > 0 && (more.revents & POLLIN);
    }

    // A folder made, removed or renamed under the name of a root in that root's parent: the
    // root's own folder came or went. The folder at the root's path now (if any) is the root:
    // it is reported replaced, and what lies below it is compared with the disk.
    void ReportReplacedRoots(const fanotify_event_metadata& meta, const char* begin,
                             std::vector<FsChange>& out) {
        ForEachInfoRecord(meta, begin, [&](uint8_t type, const char* at, const char* recordEnd) {
            const bool named = type == FAN_EVENT_INFO_TYPE_DFID_NAME ||
                               type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ||
                               type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME;
            const std::optional<HandleRecord> h =
                named ? ReadHandle(at, recordEnd, true) : std::nullopt;
            if (!h || h->name.empty()) return;
            // Cheap test first: only a name a root ends in is worth resolving its folder.
            std::vector<size_t> candidates;
            for (size_t i = 0; i < roots_.size(); ++i) {
                const std::string& path = roots_[i].path;
                if (!roots_[i].watched || path.size() <= h->name.size() + 1) continue;
                if (path.ends_with(h->name) && path[path.size() - h->name.size() - 1] == '/')
                    candidates.push_back(i);
            }
            if (candidates.empty()) return;
            const Descriptor dfd(OpenHandle(*h));
            if (dfd.get() < 0) return;
            const std::optional<std::string> dir = PathOfDescriptor(dfd.get());
            if (!dir) return;
            const std::string full = (*dir == "/" ? "" : *dir) + "/" + h->name;
            for (const size_t i : candidates) {
                if (roots_[i].path != full) continue;
                ReopenRoot(i);
                if (std::none_of(out.begin(), out.end(), [&](const FsChange& c) {
                        return c.action == kFsRootReplaced && c.root == i;
                    })) {
                    out.push_back({kFsRootReplaced, true, i, ""});
                }
            }
        });
    }

    // The folder at the root's path is another one now: what is cached of the old one goes, and
    // the next handle of the batch is opened through the folder there now.
    void ReopenRoot(size_t i) {
        Root& r = roots_[i];
        MoveCachedFolders(Located{i, ""}, nullptr);
        if (i < mounts_.size()) mounts_[i].reset();
        struct stat st {};
        struct statfs sf {};
        if (stat(r.path.c_str(), &st) == 0 && statfs(r.path.c_str(), &sf) == 0 &&
            SameFsid(sf.f_fsid, r.fsid)) {
            r.dev = st.st_dev;
        }
    }

    enum class EntryNow { InPlace, InRoot, Outside, Deleted, Unknown };

    // Where an entry is now, from its own handle: at `to`, where the change put it; elsewhere in a
    // root (`at` set); outside every root; deleted; or unknown. A file with several names (hard
    // links) is unknown anywhere but at `to`: the kernel names it by any one of its names, which
    // need not be the one the change was about.
    EntryNow LocateEntryNow(const HandleRecord& h, const std::optional<Located>& to, Located& at) {
        const Descriptor fd(OpenHandle(h));
        if (fd.get() < 0) {
            return errno == ESTALE || errno == ENOENT ? EntryNow::Deleted : EntryNow::Unknown;
        }
        struct stat st {};
        if (fstat(fd.get(), &st) != 0 || (st.st_nlink == 0 && !S_ISDIR(st.st_mode))) {
            return EntryNow::Deleted;
        }
        struct stat there {};
        if (to && StatAnyLength(FullPath(*to), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            there.st_dev == st.st_dev && there.st_ino == st.st_ino) {
            return EntryNow::InPlace;
        }
        const bool isDir = S_ISDIR(st.st_mode);
        if (!isDir && st.st_nlink > 1) return EntryNow::Unknown;
        const std::optional<std::string> path = PathOfDescriptor(fd.get());
        if (path && path->ends_with(" (deleted)")) return EntryNow::Deleted;
        if (!path) return EntryNow::Unknown;
        const std::optional<Located> found = Locate(h.fsid, *path);
        if (!found) return EntryNow::Outside;
        at = *found;
        return EntryNow::InRoot;
    }

    // The kernel merges a change with an identical one still queued, renames included: an entry
    // moved back and forth while we read reports fewer renames, some of them out of the order in
    // which they happened, and it can end somewhere no reported change leads. So each entry a
    // rename (or a move in or out) reported is looked up by its own handle once every queued
    // change has been read, and a move on to where it is then is reported last. Not sooner: the
    // changes still queued would move it from where it was when they happened, and a place taken
    // from the disk before them would be moved by them a second time (a folder swapped back, say).
    void NoteMovedEntry(const std::optional<Located>& to, bool isDir, const HandleRecord& self,
                        size_t after) {
        MovedEntry entry{self.fsid, self.key, std::string(self.handle, self.handleSize), isDir,
                         to, after};
        // The entry's last move is the one to follow from.
        const auto [it, added] = movedIndex_.try_emplace(self.key, movedEntries_.size());
        if (added) {
            movedEntries_.push_back(std::move(entry));
        } else {
            movedEntries_[it->second] = std::move(entry);
        }
    }

    // Where the changes at `from` and after take an entry that was at `at` (none: outside every
    // root): renames and swaps move it, a removal of it or a rename onto it drops it. False when a
    // root is compared with the disk on the way: that comparison finds the entry itself.
    static bool TraceMoves(const std::vector<FsChange>& out, const std::vector<size_t>& moves,
                           size_t from, std::optional<Located>& at) {
        for (auto it = std::lower_bound(moves.begin(), moves.end(), from); it != moves.end();
             ++it) {
            const FsChange& c = out[*it];
            if (c.action == kFsRescan || c.action == kFsRootReplaced) {
                if (!at || at->root == c.root) return false;
                continue;
            }
            if (!at || at->root != c.root) continue;
            if (c.action == kFsRemoved) {
                if (IsBelowRelative(at->rel, c.path, true)) at.reset();
                continue;
            }
            if (*it + 1 >= out.size() || out[*it + 1].action != kFsRenamedNew) continue;
            const std::string& one = c.path;
            const std::string& other = out[*it + 1].path;
            if (IsBelowRelative(at->rel, one, true)) {
                at->rel = other + at->rel.substr(one.size());
            } else if (IsBelowRelative(at->rel, other, true)) {
                if (c.action == kFsExchanged) {
                    at->rel = one + at->rel.substr(other.size());
                } else {
                    at.reset();
                }
            }
        }
        return true;
    }

    // Reports the move on of each entry NoteMovedEntry noted that is elsewhere than the changes
    // took it, once every queued change has been read. A deleted entry is left to its deletion,
    // which always comes.
    void SettleMovedEntries(std::vector<FsChange>& out) {
        if (movedEntries_.empty()) return;
        // Kept in place while they are settled, so that Adopt keeps their places right.
        std::vector<MovedEntry>& entries = movedEntries_;
        movedIndex_.clear();
        std::stable_sort(entries.begin(), entries.end(),
                         [](const MovedEntry& a, const MovedEntry& b) { return a.after < b.after; });
        const BatchMounts batch(*this);
        // Where the output holds a change that moves or drops entries.
        std::vector<size_t> moves;
        const auto scan = [&](size_t from) {
            std::erase_if(moves, [&](size_t i) { return i >= from; });
            for (size_t i = from; i < out.size(); ++i) {
                const int32_t action = out[i].action;
                if (action == kFsRemoved || action == kFsRenamedOld || action == kFsExchanged ||
                    action == kFsRescan || action == kFsRootReplaced)
                    moves.push_back(i);
            }
        };
        scan(entries.front().after);
        for (size_t n = 0; n < entries.size(); ++n) {
            const MovedEntry& entry = entries[n];
            std::optional<Located> to = entry.at;
            if (!TraceMoves(out, moves, entry.after, to)) continue;
            const HandleRecord self{entry.fsid, entry.key, "", entry.handle.data(),
                                    entry.handle.size()};
            Located now;
            const EntryNow state = LocateEntryNow(self, to, now);
            if (state == EntryNow::InPlace || state == EntryNow::Deleted ||
                state == EntryNow::Unknown) {
                continue;
            }
            if (state == EntryNow::Outside && !to) continue;  // moved out, and out it is
            // Reported in its place since (the listing of a folder it is in, say).
            if (!to && state == EntryNow::InRoot &&
                std::any_of(out.begin() + static_cast<std::ptrdiff_t>(entry.after), out.end(),
                            [&](const FsChange& c) {
                                return c.action == kFsAdded && c.root == now.root &&
                                       c.path == now.rel;
                            }))
                continue;
            const bool isDir = entry.isDirectory;
            const size_t before = out.size();
            if (to && state == EntryNow::InRoot && now.root == to->root) {
                // The cache follows the output, which now moves the folder to where it is.
                if (isDir) {
                    MoveCachedFolders(*to, &now);
                    Remember(entry.key, now);
                }
                out.push_back({kFsRenamedOld, isDir, to->root, to->rel});
                out.push_back({kFsRenamedNew, isDir, now.root, now.rel});
            } else {
                if (isDir) {
                    if (to) MoveCachedFolders(*to, nullptr);
                    folders_.erase(entry.key);
                    outside_.erase(entry.key);
                }
                if (to) out.push_back({kFsRemoved, isDir, to->root, to->rel});
                if (state == EntryNow::InRoot) {
                    // Folders below one that came in from outside are no longer outside.
                    if (isDir) outside_.clear();
                    if (Adopt(now, isDir, out)) {
                        // It dropped earlier changes inside the folder: the places found move.
                        moves.clear();
                        if (n + 1 < entries.size()) scan(entries[n + 1].after);
                        continue;
                    }
                }
            }
            scan(before);
        }
        entries.clear();
    }

    // An entry that came in from outside the roots: a folder's contents come with it.
    // Changes made inside it before it came in were resolved to its new place; the listing
    // reports what it holds now, parents first.
    // True when it dropped such changes.
    bool Adopt(const Located& at, bool isDir, std::vector<FsChange>& out) {
        bool dropping = false;
        if (isDir) {
            const auto inside = [&](const FsChange& c) {
                return c.root == at.root && IsBelowRelative(c.path, at.rel, false);
            };
            // A rename or swap with one name inside leaves its other half alone, as what the
            // other name saw of it: the listing reports what went inside.
            for (size_t i = 0; i + 1 < out.size(); ++i) {
                FsChange& one = out[i];
                FsChange& other = out[i + 1];
                if ((one.action != kFsRenamedOld && one.action != kFsExchanged) ||
                    other.action != kFsRenamedNew)
                    continue;
                const bool oneGoes = inside(one), otherGoes = inside(other);
                if (oneGoes != otherGoes && one.action == kFsRenamedOld) {
                    // It went inside: its old name was removed. It came out: its new name alone
                    // is an addition (a folder's with what it holds).
                    if (otherGoes) one.action = kFsRemoved;
                } else if (oneGoes != otherGoes) {
                    // The name kept holds what came out from inside now, in place of what went
                    // in; each change keeps the kind of the entry that was at its name.
                    const FsChange kept = oneGoes ? other : one;
                    const bool came = oneGoes ? one.isDirectory : other.isDirectory;
                    one = {kFsRemoved, kept.isDirectory, kept.root, kept.path};
                    other = {kFsRenamedNew, came, kept.root, kept.path};
                }
                ++i;
            }
            // The entries noted for a later look keep their place among the changes kept.
            std::vector<size_t> dropped;
            for (size_t i = 0; i < out.size(); ++i) {
                if (inside(out[i])) dropped.push_back(i);
            }
            if (!dropped.empty()) {
                dropping = true;
                const auto droppedBefore = [&](size_t at) {
                    return static_cast<size_t>(
                        std::lower_bound(dropped.begin(), dropped.end(), at) - dropped.begin());
                };
                for (MovedEntry& entry : movedEntries_)
                    entry.after -= droppedBefore(entry.after);
                // A rename any of whose changes went is no swap's first half any more.
                std::erase_if(halves_, [&](const FirstHalf& half) {
                    return droppedBefore(half.at + 2) != droppedBefore(half.at);
                });
                for (FirstHalf& half : halves_)
                    half.at -= droppedBefore(half.at);
                std::erase_if(out, inside);
            }
        }
        out.push_back({kFsAdded, isDir, at.root, at.rel});
        if (isDir)
            ScanFolderTree(roots_[at.root].path, at.root, at.rel, roots_[at.root].dev, &out, {});
        return dropping;
    }

    int fd_;
    std::vector<Root> roots_;
    std::vector<std::optional<Descriptor>> mounts_;  // by root, in the batch being handled
    std::unordered_map<std::string, Located> folders_;  // folder handle -> place
    std::unordered_set<std::string> outside_;           // handles of folders outside the roots
    // Renames reported in this call that may be the first halves of swaps, oldest first.
    std::vector<FirstHalf> halves_;
    // An entry a rename (or a move in or out) reported, to be looked up by its own handle once
    // every queued change has been read.
    struct MovedEntry {
        fsid_t fsid{};
        std::string key;
        std::string handle;  // the handle's header and bytes
        bool isDirectory = false;
        std::optional<Located> at;  // where the change put it; none: outside every root
        size_t after = 0;           // the place in the output from which later changes move it
    };
    std::vector<MovedEntry> movedEntries_;
    std::unordered_map<std::string, size_t> movedIndex_;  // handle key -> place in movedEntries_
    // Handles of the top folders of nested file systems inside the roots (IsEdge), and those
    // the event being handled named.
    std::unordered_map<std::string, Located> edges_;
    std::vector<Located> edgesTouched_;
};

}  // namespace

std::unique_ptr<FsWatchBackend> CreateFanotifyWatch(std::string* error) {
    // The queue is unlimited (the marks need the same privilege): a bounded one drops changes
    // when the whole file system is busier than we read, and a dropped change leaves the index
    // wrong until the next full build. The folder caches keep the reading fast.
    const int fd = fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK |
                                     FAN_UNLIMITED_QUEUE | FAN_REPORT_DFID_NAME_TARGET,
                                 O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    if (fd < 0) {
        if (error) *error = std::string("fanotify_init: ") + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<FanotifyWatch>(fd);
}

}  // namespace tolvane
