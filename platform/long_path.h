// Opening, looking up and naming paths of any length. The kernel refuses a path of PATH_MAX (4096)
// bytes or more in one call (ENAMETOOLONG); such a path is reached in steps, each opening a
// folder relative to the one before (openat), so that no call sees more than a part of it.
// Shorter paths take the one direct call. Links in the path are followed as the kernel would;
// only the final component is looked up as the flags say.
//
// Stateless; safe from any thread. Every function sets errno on failure, like the call it
// stands for.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace tolvane {

// Owns a descriptor (-1: none) and closes it.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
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

// open(2) of `path` with `flags` (no O_CREAT); a descriptor or -1.
int OpenAnyLength(const std::string& path, int flags);

// fstatat(2) of `path`; `flags` as fstatat takes them (AT_SYMLINK_NOFOLLOW). 0 or -1.
int StatAnyLength(const std::string& path, struct stat* out, int flags);

// statx(2) of `path`; 0 or -1.
int StatxAnyLength(const std::string& path, int flags, unsigned int mask, struct statx* out);

// The absolute path an open descriptor (O_PATH will do) has now, as the kernel names it: without
// links or a final "/", and with " (deleted)" after it once removed. A folder's path may be of any
// length: the kernel names one only up to PATH_MAX (/proc/self/fd), and past that the folder's
// name is found among its parent's entries, and so on upwards to the first folder the kernel can
// name. Nothing (errno set) when the entry is gone or moved during the look-up, or when a path
// that is not a folder's is too long (ENAMETOOLONG).
std::optional<std::string> PathOfDescriptor(int fd);

}  // namespace tolvane
