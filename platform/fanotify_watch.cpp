// fanotify backend: one file-system mark per file system holding a root, reporting the handle
// of the parent folder and the entry's name; a rename arrives as one event with both sides.
// Parent handles are resolved to paths through the root's descriptor. Changes outside every root
// are dropped.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/fs_watch.h"
#include "platform/fs_watch_scan.h"

namespace tolvane {
namespace {

constexpr uint64_t kMarkMask =
    FAN_CREATE | FAN_DELETE | FAN_RENAME | FAN_MODIFY | FAN_CLOSE_WRITE | FAN_ONDIR;

bool SameFsid(const fsid_t& a, const fsid_t& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class FanotifyWatch final : public FsWatchBackend {
  public:
    explicit FanotifyWatch(int fd) : fd_(fd) {}
    ~FanotifyWatch() override {
        for (const Root& r : roots_) {
            if (r.fd >= 0) close(r.fd);
        }
        close(fd_);
    }

    bool AddRoot(const std::string& root) override {
        roots_.push_back({});
        Root& r = roots_.back();
        if (root.empty() || root.front() != '/') return false;
        const int dfd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0) return false;
        struct statfs sf {};
        struct stat st {};
        if (fstatfs(dfd, &sf) != 0 || fstat(dfd, &st) != 0) {
            close(dfd);
            return false;
        }
        bool marked = false;
        for (const Root& other : roots_) {
            if (other.fd >= 0 && std::memcmp(&other.fsid, &sf.f_fsid, sizeof sf.f_fsid) == 0) {
                marked = true;
            }
        }
        if (!marked &&
            fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kMarkMask, dfd, nullptr) != 0) {
            close(dfd);
            return false;
        }
        r.path = root.size() > 1 && root.back() == '/' ? root.substr(0, root.size() - 1) : root;
        r.fd = dfd;
        r.fsid = sf.f_fsid;
        r.dev = st.st_dev;
        return true;
    }

    bool Wait(int timeoutMs, std::vector<FsChange>& out) override {
        pollfd p{fd_, POLLIN, 0};
        const int n = poll(&p, 1, timeoutMs);
        if (n < 0) return errno == EINTR;
        if (n == 0) return true;
        if (p.revents & (POLLERR | POLLNVAL)) return false;
        alignas(fanotify_event_metadata) char buffer[64 * 1024];
        for (;;) {
            const ssize_t len = read(fd_, buffer, sizeof buffer);
            if (len < 0) {
                if (errno == EINTR) continue;
                return errno == EAGAIN || errno == EWOULDBLOCK;
            }
            if (len == 0) return true;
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

  private:
    struct Root {
        std::string path;  // no trailing "/" except for "/" itself
        int fd = -1;
        fsid_t fsid{};
        dev_t dev = 0;
    };
    struct Located {
        size_t root;
        std::string rel;
    };

    // The root-relative place of the entry named by a directory-handle-and-name record.
    // record points at a directory-handle-and-name record, end just past it.
    std::optional<Located> Resolve(const char* record, const char* end) {
        fsid_t fsid;
        file_handle head;
        const char* const handleAt = record + offsetof(fanotify_event_info_fid, handle);
        if (handleAt + sizeof head > end) return std::nullopt;
        std::memcpy(&fsid, record + offsetof(fanotify_event_info_fid, fsid), sizeof fsid);
        std::memcpy(&head, handleAt, sizeof head);
        const char* name = handleAt + sizeof head + head.handle_bytes;
        if (head.handle_bytes > 128 || name >= end) return std::nullopt;
        const std::string entry(name, strnlen(name, static_cast<size_t>(end - name)));
        if (entry.empty() || entry == ".") return std::nullopt;
        const Root* mount = nullptr;
        for (const Root& r : roots_) {
            if (r.fd >= 0 && SameFsid(fsid, r.fsid)) mount = &r;
        }
        if (!mount) return std::nullopt;
        // open_by_handle_at wants a writable handle structure.
        std::vector<uint64_t> copy((sizeof head + head.handle_bytes) / sizeof(uint64_t) + 1);
        std::memcpy(copy.data(), handleAt, sizeof head + head.handle_bytes);
        const int dfd = open_by_handle_at(mount->fd, reinterpret_cast<file_handle*>(copy.data()),
                                          O_PATH | O_CLOEXEC);
        if (dfd < 0) return std::nullopt;  // the folder is gone already
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dfd);
        std::string dir(4096, '\0');
        const ssize_t n = readlink(link, dir.data(), dir.size());
        close(dfd);
        if (n <= 0 || static_cast<size_t>(n) >= dir.size()) return std::nullopt;
        dir.resize(static_cast<size_t>(n));
        if (dir.front() != '/') return std::nullopt;
        const std::string full = JoinRelative(dir, entry);
        // The innermost root holding the path.
        std::optional<Located> best;
        size_t bestLength = 0;
        for (size_t i = 0; i < roots_.size(); ++i) {
            const Root& r = roots_[i];
            if (r.fd < 0 || !SameFsid(fsid, r.fsid)) continue;
            const std::string prefix = r.path == "/" ? "/" : r.path + "/";
            if (full.size() > prefix.size() && full.compare(0, prefix.size(), prefix) == 0 &&
                (!best || prefix.size() > bestLength)) {
                best = Located{i, full.substr(prefix.size())};
                bestLength = prefix.size();
            }
        }
        return best;
    }

    void Handle(const fanotify_event_metadata& meta, const char* begin,
                std::vector<FsChange>& out) {
        if (meta.mask & FAN_Q_OVERFLOW) return;  // changes were dropped; nothing to recover
        const char* const end = begin + meta.event_len;
        std::optional<Located> entry, from, to;
        for (const char* at = begin + meta.metadata_len;
             at + sizeof(fanotify_event_info_header) <= end;) {
            fanotify_event_info_header hdr;
            std::memcpy(&hdr, at, sizeof hdr);
            if (hdr.len < sizeof(fanotify_event_info_fid) || at + hdr.len > end) break;
            const char* const recordEnd = at + hdr.len;
            switch (hdr.info_type) {
                case FAN_EVENT_INFO_TYPE_DFID_NAME:
                    entry = Resolve(at, recordEnd);
                    break;
                case FAN_EVENT_INFO_TYPE_OLD_DFID_NAME:
                    from = Resolve(at, recordEnd);
                    break;
                case FAN_EVENT_INFO_TYPE_NEW_DFID_NAME:
                    to = Resolve(at, recordEnd);
                    break;
                default:
                    break;
            }
            at = recordEnd;
        }
        const bool isDir = (meta.mask & FAN_ONDIR) != 0;

        if (meta.mask & FAN_RENAME) {
            if (from && to && from->root == to->root) {
                // Changes read in this same pass were resolved after the rename happened, so
                // those inside the folder name its new path: give them back the path they had.
                if (isDir) {
                    for (FsChange& c : out) {
                        if (c.root == to->root && IsBelowRelative(c.path, to->rel, false)) {
                            c.path = from->rel + c.path.substr(to->rel.size());
                        }
                    }
                }
                out.push_back({kFsRenamedOld, isDir, from->root, from->rel});
                out.push_back({kFsRenamedNew, isDir, to->root, to->rel});
            } else {
                if (from) out.push_back({kFsRemoved, isDir, from->root, from->rel});
                if (to) Adopt(*to, isDir, out);
            }
        }
        if (!entry) return;
        const bool created = meta.mask & FAN_CREATE;
        const bool deleted = meta.mask & FAN_DELETE;
        const bool modified = !isDir && (meta.mask & (FAN_MODIFY | FAN_CLOSE_WRITE));
        // The kernel may merge a creation and a deletion of one name into one event; whether the
        // entry exists now tells their order.
        bool existsNow = true;
        if (created && deleted) {
            struct stat st {};
            existsNow =
                fstatat(roots_[entry->root].fd, entry->rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        }
        if (deleted && existsNow && created) {
            out.push_back({kFsRemoved, isDir, entry->root, entry->rel});
        }
        if (created) out.push_back({kFsAdded, isDir, entry->root, entry->rel});
        if (modified) {
            const FsChange change{kFsModified, false, entry->root, entry->rel};
            if (out.empty() || out.back().action != kFsModified || out.back().root != change.root ||
                out.back().path != change.path) {
                out.push_back(change);
            }
        }
        if (deleted && !(existsNow && created)) {
            out.push_back({kFsRemoved, isDir, entry->root, entry->rel});
        }
    }

    // An entry that came in from outside the roots: a folder's contents come with it.
    // Changes made inside it before it came in were resolved to its new place; the listing
    // reports what it holds now, parents first.
    void Adopt(const Located& at, bool isDir, std::vector<FsChange>& out) {
        if (isDir) {
            std::erase_if(out, [&](const FsChange& c) {
                return c.root == at.root && IsBelowRelative(c.path, at.rel, false);
            });
        }
        out.push_back({kFsAdded, isDir, at.root, at.rel});
        if (isDir)
            ScanFolderTree(roots_[at.root].path, at.root, at.rel, roots_[at.root].dev, &out, {});
    }

    int fd_;
    std::vector<Root> roots_;
};

}  // namespace

std::unique_ptr<FsWatchBackend> CreateFanotifyWatch(std::string* error) {
    const int fd =
        fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME_TARGET,
                      O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    if (fd < 0) {
        if (error) *error = std::string("fanotify_init: ") + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<FanotifyWatch>(fd);
}

std::unique_ptr<FsWatchBackend> CreateFsWatch(bool privileged,
                                              const std::vector<std::string>& roots) {
    if (privileged) {
        if (auto fan = CreateFanotifyWatch()) {
            bool all = true;
            for (const std::string& root : roots)
                all = fan->AddRoot(root) && all;
            if (all) return fan;
        }
    }
    auto ino = CreateInotifyWatch();
    if (ino) {
        for (const std::string& root : roots)
            ino->AddRoot(root);
    }
    return ino;
}

}  // namespace tolvane
