#include "platform/long_path.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace tolvane {
namespace {

// The most bytes of path one step hands to the kernel; well below PATH_MAX.
constexpr size_t kStepBytes = 2048;

// Owns a descriptor.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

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

}  // namespace tolvane
