// Opening and looking up paths of any length. The kernel refuses a path of PATH_MAX (4096)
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

#include <string>

namespace tolvane {

// open(2) of `path` with `flags` (no O_CREAT); a descriptor or -1.
int OpenAnyLength(const std::string& path, int flags);

// fstatat(2) of `path`; `flags` as fstatat takes them (AT_SYMLINK_NOFOLLOW). 0 or -1.
int StatAnyLength(const std::string& path, struct stat* out, int flags);

// statx(2) of `path`; 0 or -1.
int StatxAnyLength(const std::string& path, int flags, unsigned int mask, struct statx* out);

}  // namespace tolvane
