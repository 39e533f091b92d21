#include "platform/replacement_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <functional>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/paths.h"

namespace tolvane {

namespace {

constexpr std::string_view kTemporaryMark = ".tmp.";
// Where a file without a name is reached to give it one.
constexpr char kOwnDescriptors[] = "/proc/self/fd";

// The temporaries this process is writing now, by full path. A name enters before its file is
// created, so that a sweep on another thread never takes it for a leftover.
std::mutex g_activeLock;
std::set<std::string> g_active;

// The process that wrote `name` when it is a temporary of `base` ("<base>.tmp.<pid>.<n>"), else 0.
pid_t TemporaryOwner(std::string_view name, std::string_view base) {
    if (!name.starts_with(base)) return 0;
    name.remove_prefix(base.size());
    if (!name.starts_with(kTemporaryMark)) return 0;
    name.remove_prefix(kTemporaryMark.size());
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '.') return 0;
    const std::string_view counter(end + 1, static_cast<size_t>(name.data() + name.size() - end - 1));
    if (counter.empty() || counter.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    return pid;
}

}  // namespace

// A process that still runs, or that cannot be asked, keeps its files.
void RemoveStaleReplacements(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::string base = BaseNameOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = TemporaryOwner(entry->d_name, base);
        if (owner == 0) continue;
        if (owner == self) {
            // Ours only while we write it; otherwise an earlier process had our number.
            std::lock_guard hold(g_activeLock);
            if (g_active.contains(folder + "/" + entry->d_name)) continue;
        } else if (!ProcessHasEnded(owner)) {
            continue;
        }
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

namespace {

void Forget(const std::string& temporary) {
    std::lock_guard hold(g_activeLock);
    g_active.erase(temporary);
}

}  // namespace

bool ReplaceFileContents(const std::string& target, std::string_view bytes, mode_t firstMode) {
    ReplacementFile file;
    if (!file.Open(target, firstMode, 0)) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.Descriptor(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return file.Commit(false);
        done += static_cast<size_t>(n);
    }
    return file.Commit();
}

bool ProcessHasEnded(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

ReplacementFile::~ReplacementFile() {
    Discard();
}

bool ReplacementFile::Open(const std::string& target, mode_t firstMode, mode_t addToOld) {
    Discard();
    error_ = 0;
    RemoveStaleReplacements(target);
    target_ = target;
    // Without a name until Commit where the file system allows: a process that ends while it
    // writes (killed, or aborted by a library that found no descriptor left) then leaves nothing
    // behind. Elsewhere the new file is named at once.
    if (::access(kOwnDescriptors, X_OK) == 0) {
        fd_ = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, firstMode);
        if (fd_ >= 0) {
            TakeOldMode(addToOld);
            return true;
        }
    }
    if (!Name([&](const std::string& temporary) {
            fd_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, firstMode);
            return fd_ >= 0;
        })) {
        target_.clear();
        return false;
    }
    TakeOldMode(addToOld);
    return true;
}

bool ReplacementFile::Name(const std::function<bool(const std::string& temporary)>& make) {
    // A name of this process's own, so that two threads or processes saving at once never share
    // a new file; a leftover of the same name is refused (EEXIST) and the next number is tried.
    static std::atomic<unsigned> counter{0};
    const std::string prefix = target_ + std::string(kTemporaryMark) + std::to_string(::getpid());
    const std::string folder = FolderOf(target_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = prefix + "." + std::to_string(counter.fetch_add(1));
        std::string key = folder + "/" + BaseNameOf(temporary);
        {
            std::lock_guard hold(g_activeLock);
            g_active.insert(key);
        }
        if (!make(temporary)) {
            error_ = errno;
            Forget(key);
            if (error_ == EEXIST) continue;
            return false;
        }
        error_ = 0;
        activeKey_ = std::move(key);
        temporary_ = std::move(temporary);
        return true;
    }
    return false;
}

void ReplacementFile::TakeOldMode(mode_t addToOld) {
    struct stat old;
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // A process with rights writing a user's file (the database of a rebuild started with
        // rights) must leave it to that user. Only root may give files away; for anyone else the
        // owner is theirs already.
        if (::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0))
            ::fchown(fd_, old.st_uid, old.st_gid);
        ::fchmod(fd_, (old.st_mode & 07777) | addToOld);
    }
}

namespace {

std::atomic<uint64_t> g_replacementProgress{0};

// How much of a file one step of the flush writes out and waits for.
constexpr off_t kFlushStep = 32 << 20;

}  // namespace

uint64_t ReplacementProgress() {
    return g_replacementProgress.load(std::memory_order_relaxed);
}

void AddReplacementProgress(uint64_t bytes) {
    g_replacementProgress.fetch_add(bytes, std::memory_order_relaxed);
}

bool ReplacementFile::Commit(bool written) {
    if (fd_ < 0) return false;
    bool ok = written;
    // A large file is written out step by step before the fsync, so that a flush that takes
    // long on a busy disk shows that it goes on. A file system that cannot do so leaves it all
    // to the fsync.
    struct stat st {};
    if (ok && ::fstat(fd_, &st) == 0) {
        for (off_t at = 0; at < st.st_size; at += kFlushStep) {
            const off_t count = std::min<off_t>(kFlushStep, st.st_size - at);
            if (::sync_file_range(fd_, at, count,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                      SYNC_FILE_RANGE_WAIT_AFTER) != 0)
                break;
            AddReplacementProgress(static_cast<uint64_t>(count));
        }
    }
    if (ok && ::fsync(fd_) != 0) {
        error_ = errno;
        ok = false;
    }
    // A file without a name gets one beside the target now, to be renamed over it.
    if (ok && temporary_.empty()) {
        const std::string self = std::string(kOwnDescriptors) + "/" + std::to_string(fd_);
        ok = Name([&](const std::string& temporary) {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(),
                            AT_SYMLINK_FOLLOW) == 0;
        });
    }
    if (::close(fd_) != 0 && ok) {
        error_ = errno;
        ok = false;
    }
    fd_ = -1;
    if (ok && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        ok = false;
    }
    if (!ok) {
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        temporary_.clear();
        Forget(activeKey_);
        activeKey_.clear();
        return false;
    }
    temporary_.clear();
    Forget(activeKey_);
    activeKey_.clear();
    // Make the rename itself durable (best effort: the new contents are on the disk already).
    const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void ReplacementFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    if (!activeKey_.empty()) Forget(activeKey_);
    activeKey_.clear();
}

}  // namespace tolvane
