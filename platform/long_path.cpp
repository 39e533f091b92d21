#include "platform/long_path.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace tolvane {
namespace {

// The most bytes of path one step hands to the kernel; well below PATH_MAX.
constexpr size_t kStepBytes = 2048;

// Opens the folder that holds the last part of a long absolute path, in steps; `last` is set to
// that part (at most kStepBytes long). Returns the folder's descriptor (O_PATH) or -1.
int OpenFolderOfLastPart(std::string_view path, std::string_view& last) {
    Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return -1;
    std::string_view rest = path.substr(1);
    while (rest.size() > kStepBytes) {
        // The longest run of whole components that fits one step.
        size_t cut = rest.rfind('/', kStepBytes);
        if (cut == std::string_view::npos || cut == 0) {
            errno = ENAMETOOLONG;  // a single name longer than any file system allows
            return -1;
        }
        const std::string step(rest.substr(0, cut));
        const int next = ::openat(folder.get(), step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return -1;
        folder.Reset(next);
        rest.remove_prefix(cut + 1);
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
    }
    last = rest.empty() ? std::string_view(".") : rest;
    return folder.Release();
}

// What the kernel names an open descriptor by; ENAMETOOLONG when that is PATH_MAX bytes or more.
std::optional<std::string> KernelPathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link, path.data(), path.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) >= path.size()) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    if (n == 0 || path.front() != '/') {
        errno = ENOENT;  // not a path on a file system (a pipe, a socket)
        return std::nullopt;
    }
    path.resize(static_cast<size_t>(n));
    return path;
}

// The name under which the open folder `parent` holds the entry `entry` (matched by device and
// inode); ENOENT when there is none.
std::optional<std::string> NameIn(int parent, const struct stat& entry) {
    const int listing = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return std::nullopt;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), ::closedir);
    if (!dir) {
        ::close(listing);
        return std::nullopt;
    }
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (e->d_ino != entry.st_ino || name == "." || name == "..") continue;
        // The inode of a listing is that of the folder below a mount point: ask for the entry.
        struct stat st {};
        if (::fstatat(parent, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_dev == entry.st_dev && st.st_ino == entry.st_ino) {
            return std::string(name);
        }
    }
    errno = ENOENT;
    return std::nullopt;
}

bool NeedsSteps(const std::string& path) {
    return errno == ENAMETOOLONG && !path.empty() && path.front() == '/';
}

}  // namespace

int OpenAnyLength(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0 || !NeedsSteps(path)) return fd;
    std::string_view last;
    Descriptor folder(OpenFolderOfLastPart(path, last));
    if (folder.get() < 0) return -1;
    return ::openat(folder.get(), std::string(last).c_str(), flags | O_CLOEXEC);
}

int StatAnyLength(const std::string& path, struct stat* out, int flags) {
    if (::fstatat(AT_FDCWD, path.c_str(), out, flags) == 0) return 0;
    if (!NeedsSteps(path)) return -1;
    std::string_view last;
    Descriptor folder(OpenFolderOfLastPart(path, last));
    if (folder.get() < 0) return -1;
    return ::fstatat(folder.get(), std::string(last).c_str(), out, flags);
}

int StatxAnyLength(const std::string& path, int flags, unsigned int mask, struct statx* out) {
    if (::statx(AT_FDCWD, path.c_str(), flags, mask, out) == 0) return 0;
    if (!NeedsSteps(path)) return -1;
    std::string_view last;
    Descriptor folder(OpenFolderOfLastPart(path, last));
    if (folder.get() < 0) return -1;
    return ::statx(folder.get(), std::string(last).c_str(), flags, mask, out);
}

std::optional<std::string> PathOfDescriptor(int fd) {
    std::optional<std::string> path = KernelPathOf(fd);
    if (path || errno != ENAMETOOLONG) return path;
    std::vector<std::string> names;  // from the folder upwards
    Descriptor folder(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        if (errno == ENOTDIR) errno = ENAMETOOLONG;
        return std::nullopt;
    }
    for (;;) {
        struct stat st {};
        if (::fstat(folder.get(), &st) != 0) return std::nullopt;
        Descriptor parent(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0) return std::nullopt;
        // Not found: moved meanwhile, or at the top of the file system (whose ".." is itself).
        std::optional<std::string> name = NameIn(parent.get(), st);
        if (!name) return std::nullopt;
        names.push_back(std::move(*name));
        path = KernelPathOf(parent.get());
        if (path) {
            if (*path == "/") path->clear();
            for (auto it = names.rbegin(); it != names.rend(); ++it)
                *path += "/" + *it;
            return path;
        }
        if (errno != ENAMETOOLONG) return std::nullopt;
        folder = std::move(parent);
    }
}

}  // namespace tolvane
