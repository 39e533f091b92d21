// Test support: chains of folders deeper than the kernel takes in one path (4096 bytes), made and
// removed step by step, each step relative to the folder before.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace tolvane::testing {

// Makes `depth` nested folders named `name` inside the open folder `at`. Returns the descriptor
// of the deepest one (the caller closes it), or -1 when a step failed.
inline int MakeFolderChain(int at, const std::string& name, int depth) {
    int folder = dup(at);
    for (int i = 0; i < depth && folder >= 0; ++i) {
        const int next = mkdirat(folder, name.c_str(), 0755) == 0
                             ? openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        close(folder);
        folder = next;
    }
    return folder;
}

// Removes the tree `name` inside the open folder `at`, at any depth.
inline void RemoveTreeAt(int at, const char* name) {
    const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* d = fdopendir(fd)) {
            std::vector<std::pair<std::string, bool>> entries;
            while (const dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") entries.emplace_back(n, e->d_type == DT_DIR);
            }
            for (const auto& [n, isDir] : entries) {
                if (isDir) {
                    RemoveTreeAt(dirfd(d), n.c_str());
                } else {
                    unlinkat(dirfd(d), n.c_str(), 0);
                }
            }
            closedir(d);
        } else {
            close(fd);
        }
    }
    unlinkat(at, name, AT_REMOVEDIR);
}

}  // namespace tolvane::testing
