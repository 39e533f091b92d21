#include "app/index/live/directory_watcher.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <optional>
#include <system_error>

#include "app/core/path_helpers.h"
#include "app/core/notice_channel.h"
#include "platform/out_of_memory.h"
#include "platform/text_codec.h"
#include "platform/user_rights.h"

namespace tolvane {
namespace {

// How long one wait of the thread lasts at most (a stop request ends it at once).
constexpr int kWaitMs = 100;

// What tells the mount showing a root at `path` from one mounted there later: the kernel gives a
// freed mount id and loop device out again, so a file system put in the place of another before
// the watch looks shows the same mount line; the file system's own id (and, for a bind mount, the
// folder of it shown) tells them apart.
std::string MountKey(const MountInfo* m, const std::string& path) {
    if (m == nullptr) return "";
    std::string key = m->id + " " + m->mountPoint + " " + m->root;
    struct statfs sf {};
    if (statfs(path.c_str(), &sf) == 0) {
        char fsid[40];
        std::snprintf(fsid, sizeof fsid, " %x:%x", static_cast<unsigned>(sf.f_fsid.__val[0]),
                      static_cast<unsigned>(sf.f_fsid.__val[1]));
        key += fsid;
    }
    return key;
}

constexpr char16_t kLimitNotice[] =
    u"文件夹监视数量已达到系统上限 (fs.inotify.max_user_watches),"
    u"其余文件夹每隔几秒检查一次, 其中的变化会稍晚反映到索引中。";

}  // namespace

DirectoryWatcher::DirectoryWatcher(BackendFactory factory) : factory_(std::move(factory)) {
    if (!factory_) {
        factory_ = [this](const std::vector<std::string>& roots) {
            return CreateFsWatch(IsUserAnAdmin(), roots, &startError_);
        };
    }
}

std::string DirectoryWatcher::StartError() const {
    std::lock_guard life(startStopLock_);
    return startError_;
}

void DirectoryWatcher::FollowMounts(std::function<std::vector<std::u16string>()> listRoots) {
    std::lock_guard lock(rootsLock_);
    listRoots_ = std::move(listRoots);
}

DirectoryWatcher::~DirectoryWatcher() {
    Stop();
    changed_.Unbind();
}

int32_t DirectoryWatcher::AddRoot(std::u16string_view path, int32_t isDirectoryWatch) {
    if (!IsAbsolutePath(path)) return 0;
    std::u16string clean(path);
    while (clean.size() > 1 && clean.back() == u'/')
        clean.pop_back();
    struct stat st {};
    if (stat(Utf16ToUtf8(clean).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;

    // Start reads the roots under this lock after leaving the stopped state.
    std::lock_guard lock(rootsLock_);
    if (state_.load() != kStopped) return 0;
    WatchedRoot* root = nullptr;
    for (WatchedRoot& r : roots_) {
        if (r.path == clean) root = &r;
    }
    if (!root) {
        roots_.push_back({});
        root = &roots_.back();
        root->path = clean;
    }
    (isDirectoryWatch ? root->directories : root->files) = true;
    return 1;
}

int32_t DirectoryWatcher::Start() {
    std::lock_guard life(startStopLock_);
    int32_t expected = kStopped;
    if (!state_.compare_exchange_strong(expected, kRunning)) return 0;
    std::vector<std::string> paths;
    {
        std::lock_guard lock(rootsLock_);
        for (const WatchedRoot& r : roots_)
            paths.push_back(Utf16ToUtf8(r.path));
    }
    // Whatever fails here leaves the watcher stopped, so that a later Stop never waits for a
    // thread that does not exist.
    startError_.clear();
    std::unique_ptr<FsWatchBackend> backend = factory_(paths);
    if (!backend) {
        if (startError_.empty()) startError_ = "no change notification";
        state_.store(kStopped);
        return 0;
    }
    startError_.clear();
    stopSource_ = std::stop_source();
    backend->SetStopToken(stopSource_.get_token());
    try {
        thread_ = std::thread(&DirectoryWatcher::WatcherThread, this, std::move(backend));
    } catch (const std::system_error&) {
        state_.store(kStopped);
        return 0;
    }
    return 1;
}

int32_t DirectoryWatcher::Stop() {
    std::lock_guard life(startStopLock_);
    int32_t expected = kRunning;
    if (!state_.compare_exchange_strong(expected, kStopRequested)) return 0;
    stopSource_.request_stop();
    {
        std::lock_guard lock(stopLock_);
        stopSignal_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(rootsLock_);
        roots_.clear();
    }
    state_.store(kStopped);
    return 1;
}

void DirectoryWatcher::WatcherThread(std::unique_ptr<FsWatchBackend> backend) {
    const MemoryActivity activity("watching the disk for changes");
    // Made before the roots' mounts are noted: a change after the note is then heard.
    MountTableWatch mountTable;
    {
        std::lock_guard lock(rootsLock_);
        const std::vector<MountInfo> mounts = ParseMountInfo(ReadMountTable());
        NoteMounts(mounts);
        if (listRoots_) listed_ = listRoots_();
        innerMounts_ = InnerMountPoints(mounts);
        SayHowRootsAreWatched(*backend, mounts);
    }
    std::vector<FsChange> changes;
    while (state_.load() != kStopRequested) {
        changes.clear();
        if (!backend->Wait(kWaitMs, changes)) {
            // The notification channel is gone: nothing more will come; wait for the stop.
            std::unique_lock lock(stopLock_);
            stopSignal_.wait(lock, [this] { return state_.load() == kStopRequested; });
            break;
        }
        if (backend->TakeLimitNotice()) PostPopupNotice(u"信息:", kLimitNotice, kPopupWarning, PopupClosing::ByUser);
        // Both asked each time: each says its news once.
        const bool unmounted = backend->TakeUnmountNotice();
        const bool mountsChanged = mountTable.Changed() || unmounted;
        if (changes.empty() && !mountsChanged) continue;
        std::lock_guard lock(rootsLock_);
        // The changes read came before the mounts were looked at.
        if (!changes.empty()) Dispatch(ParseChanges(changes));
        if (mountsChanged) FollowMountTable(*backend);
    }
}

void DirectoryWatcher::NoteMounts(const std::vector<MountInfo>& mounts) {
    for (WatchedRoot& root : roots_) {
        if (root.gone) continue;
        const std::string path = Utf16ToUtf8(root.path);
        const MountInfo* m = MountHolding(mounts, path);
        root.mount = MountKey(m, path);
        root.mountPoint = m && m->mountPoint == path;
    }
}

void DirectoryWatcher::FollowMountTable(FsWatchBackend& backend) {
    const std::vector<MountInfo> mounts = ParseMountInfo(ReadMountTable());
    std::vector<std::u16string> listed;
    if (listRoots_) listed = listRoots_();
    const auto in = [](const std::vector<std::u16string>& list, const std::u16string& path) {
        return std::find(list.begin(), list.end(), path) != list.end();
    };
    std::vector<WatchEvent> events;
    // What is watched again is added after the loop: the list must not grow under it.
    std::vector<WatchedRoot> again;
    for (size_t i = 0; i < roots_.size(); ++i) {
        WatchedRoot& root = roots_[i];
        if (root.gone) continue;
        const std::string path = Utf16ToUtf8(root.path);
        const MountInfo* m = MountHolding(mounts, path);
        const std::string mount = MountKey(m, path);
        const bool mountPoint = m && m->mountPoint == path;
        const bool leftListing = in(listed_, root.path) && !in(listed, root.path);
        if (mount == root.mount && !leftListing) continue;
        backend.RemoveRoot(i);
        root.gone = true;
        struct stat st {};
        // The same rule as a start's: what the listing no longer names is no root, and neither
        // is a mount point whose file system went (unless the listing names it still). Anything
        // else is walked where it is.
        if (leftListing || (root.mountPoint && !mountPoint && !in(listed, root.path)) ||
            stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            events.push_back({kWatchRootGone, true, root.path});
            continue;
        }
        WatchedRoot next = root;
        next.gone = false;
        next.mount = mount;
        next.mountPoint = mountPoint;
        again.push_back(std::move(next));
    }
    for (const std::u16string& path : listed) {
        if (in(listed_, path)) continue;
        const bool watched = std::any_of(roots_.begin(), roots_.end(), [&](const WatchedRoot& r) {
            return !r.gone && r.path == path;
        });
        const bool queued = std::any_of(again.begin(), again.end(),
                                        [&](const WatchedRoot& r) { return r.path == path; });
        if (watched || queued) continue;
        WatchedRoot root;
        root.path = path;
        root.directories = root.files = true;
        const std::string path8 = Utf16ToUtf8(path);
        const MountInfo* m = MountHolding(mounts, path8);
        root.mount = MountKey(m, path8);
        root.mountPoint = m && m->mountPoint == path8;
        again.push_back(std::move(root));
    }
    listed_ = std::move(listed);
    for (WatchedRoot& root : again) {
        // Watched before it is raised, so that nothing made after the comparison's walk is missed.
        // A root the backend refuses is still compared once.
        backend.AddRoot(Utf16ToUtf8(root.path));
        events.push_back({kWatchRootChanged, true, root.path});
        roots_.push_back(std::move(root));
    }
    SayHowRootsAreWatched(backend, mounts);
    // A folder a mount now covers holds nothing the index keeps; one uncovered holds again what
    // it held.
    std::set<std::string> inner = InnerMountPoints(mounts);
    std::vector<std::string> changed;
    std::set_symmetric_difference(innerMounts_.begin(), innerMounts_.end(), inner.begin(),
                                  inner.end(), std::back_inserter(changed));
    for (const std::string& point : changed)
        events.push_back({kWatchRelist, true, Utf8ToUtf16Lossless(point)});
    innerMounts_ = std::move(inner);
    Dispatch(events);
}

std::set<std::string> DirectoryWatcher::InnerMountPoints(
    const std::vector<MountInfo>& mounts) const {
    std::vector<std::string> roots;
    for (const WatchedRoot& r : roots_) {
        if (!r.gone) roots.push_back(Utf16ToUtf8(r.path));
    }
    for (const std::u16string& r : listed_)
        roots.push_back(Utf16ToUtf8(r));
    std::set<std::string> inner;
    for (const MountInfo& m : mounts) {
        const std::string& point = m.mountPoint;
        bool isRoot = false;
        bool inside = false;
        for (const std::string& root : roots) {
            if (root == point) {
                isRoot = true;
            } else if (point.size() > root.size() && point.starts_with(root) &&
                       (root == "/" || point[root.size()] == '/')) {
                inside = true;
            }
        }
        if (inside && !isRoot) inner.insert(point);
    }
    return inner;
}

void DirectoryWatcher::SayHowRootsAreWatched(FsWatchBackend& backend,
                                             const std::vector<MountInfo>& mounts) {
    for (const RootWatchNote& note : backend.TakeRootNotes()) {
        const MountInfo* m = MountHolding(mounts, note.root);
        std::string text = note.root;
        if (m) text += " (" + m->type + ")";
        text += note.how.empty() ? " is not watched" : " is watched with " + note.how;
        if (!note.why.empty()) text += " because " + note.why;
        std::string& said = said_[note.root];
        if (said == text) continue;
        said = text;
        std::fprintf(stderr, "Tolvane: %s\n", text.c_str());
    }
}

std::vector<WatchEvent> DirectoryWatcher::ParseChanges(const std::vector<FsChange>& changes) const {
    std::vector<WatchEvent> events;
    events.reserve(changes.size());
    // The full path of a change that is kept, or nothing.
    const auto kept = [&](const FsChange& c) -> std::optional<std::u16string> {
        if (c.action < kFsAdded || c.action > kFsExchanged || c.root >= roots_.size()) {
            return std::nullopt;
        }
        const WatchedRoot& root = roots_[c.root];
        if (root.gone) return std::nullopt;
        if ((c.action == kFsRescan && c.path.empty()) || c.action == kFsRootReplaced) return root.path;
        if (c.action == kFsRescan) return JoinPath(root.path, Utf8ToUtf16Lossless(c.path));
        if (!(c.isDirectory ? root.directories : root.files)) return std::nullopt;
        return JoinPath(root.path, Utf8ToUtf16Lossless(c.path));
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        const FsChange& c = changes[i];
        std::optional<std::u16string> path = kept(c);
        if (c.action == kFsExchanged && i + 1 < changes.size() &&
            changes[i + 1].action == kFsRenamedNew) {
            // A swap: with the kind of one of them left out, the other moved alone.
            const FsChange& n = changes[++i];
            std::optional<std::u16string> otherPath = kept(n);
            if (path && otherPath) {
                events.push_back({kWatchExchanged, c.isDirectory, std::move(*path)});
                events.push_back({kWatchRenamedNew, n.isDirectory, std::move(*otherPath)});
            } else if (path) {
                events.push_back({kWatchRenamed, c.isDirectory, *path});
                events.push_back({kWatchRenamedNew, c.isDirectory, JoinPath(roots_[n.root].path,
                                                                            Utf8ToUtf16Lossless(n.path))});
            } else if (otherPath) {
                events.push_back({kWatchRenamed, n.isDirectory, *otherPath});
                events.push_back({kWatchRenamedNew, n.isDirectory, JoinPath(roots_[c.root].path,
                                                                            Utf8ToUtf16Lossless(c.path))});
            }
            continue;
        }
        if (c.action == kFsRenamedOld && i + 1 < changes.size() &&
            changes[i + 1].action == kFsRenamedNew) {
            // The two halves of a rename stay together: with one of them left out, the other
            // leaves alone, so that it can never meet the half of another rename.
            const FsChange& n = changes[++i];
            std::optional<std::u16string> newPath = kept(n);
            if (path && newPath) {
                events.push_back({kWatchRenamed, c.isDirectory, std::move(*path)});
                events.push_back({kWatchRenamedNew, n.isDirectory, std::move(*newPath)});
            } else if (path) {
                events.push_back({kWatchRemoved, c.isDirectory, std::move(*path)});
            } else if (newPath) {
                events.push_back({kWatchRenamedNew, n.isDirectory, std::move(*newPath)});
            }
            continue;
        }
        if (!path) continue;
        const int32_t action = c.action == kFsRootReplaced              ? kWatchRootChanged
                               : c.action == kFsUnread                  ? kWatchUnread
                               : c.action == kFsRescan && !c.path.empty() ? kWatchRelist
                                                                        : c.action;
        events.push_back({action, c.isDirectory, std::move(*path)});
    }
    return events;
}

void DirectoryWatcher::Dispatch(const std::vector<WatchEvent>& events) {
    static const std::u16string kNone;
    for (size_t i = 0; i < events.size(); ++i) {
        const WatchEvent& e = events[i];
        const int32_t isDirectory = e.isDirectory ? 1 : 0;
        switch (e.action) {
            case kWatchRenamed:
                // Only the new name that directly follows belongs to this old one. Without it the
                // entry left our sight: that is a removal.
                if (i + 1 < events.size() && events[i + 1].action == kWatchRenamedNew) {
                    RaiseChange(kWatchRenamed, isDirectory, e.path, events[i + 1].path);
                    ++i;
                } else {
                    RaiseChange(kWatchRemoved, isDirectory, e.path, kNone);
                }
                break;
            case kWatchExchanged:
                // Its other half always directly follows.
                if (i + 1 < events.size() && events[i + 1].action == kWatchRenamedNew) {
                    RaiseChange(kWatchExchanged, isDirectory, e.path, events[i + 1].path);
                    ++i;
                }
                break;
            case kWatchRenamedNew:
                // A new name whose old one was not ours is a creation; a folder comes with what
                // it holds, which no other change reports: it leaves as a rename from nowhere.
                if (e.isDirectory) {
                    RaiseChange(kWatchRenamed, isDirectory, kNone, e.path);
                } else {
                    RaiseChange(kWatchAdded, isDirectory, e.path, kNone);
                }
                break;
            default:
                RaiseChange(e.action, isDirectory, e.path, kNone);
                break;
        }
    }
}

int32_t DirectoryWatcher::RaiseChange(int32_t action, int32_t isDirectory,
                                      const std::u16string& path, const std::u16string& newPath) {
    return changed_.Raise(action, isDirectory, path, newPath);
}

}  // namespace tolvane
