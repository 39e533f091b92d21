#include "platform/fs_watch_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/long_path.h"

namespace tolvane {

std::string JoinRelative(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

bool IsBelowRelative(const std::string& rel, const std::string& folder, bool orAt) {
    if (rel == folder) return orAt;
    if (folder.empty()) return true;  // the root holds everything
    return rel.size() > folder.size() && rel.compare(0, folder.size(), folder) == 0 &&
           rel[folder.size()] == '/';
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

void ScanOne(const std::string& rootPath, size_t rootIndex, const std::string& rel, dev_t dev,
             std::vector<FsChange>* out,
             const std::function<void(const std::string& rel)>& onDirectory,
             const std::stop_token& stop,
             const std::function<void(const std::string& rel)>& onGone, int depth) {
    // Deep enough for any real tree; a guard against a looping mount layout.
    if (depth > 4096 || stop.stop_requested()) return;
    const std::string abs = JoinRelative(rootPath, rel);
    const int fd = OpenAnyLength(abs, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (onGone && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) onGone(rel);
        return;
    }
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
        close(fd);
        return;
    }
    // Collect first, so that no directory stream stays open across the recursion.
    struct Entry {
        std::string name;
        bool isDirectory;
        bool enter;
    };
    std::vector<Entry> entries;
    while (dirent* e = readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isDir = e->d_type == DT_DIR;
        bool enter = isDir;
        if (e->d_type == DT_UNKNOWN || isDir) {
            struct stat st {};
            if (fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            isDir = S_ISDIR(st.st_mode);
            enter = isDir && st.st_dev == dev;
        }
        entries.push_back({name, isDir, enter});
    }
    dir.reset();
    for (const Entry& entry : entries) {
        const std::string child = JoinRelative(rel, entry.name);
        if (out) out->push_back({kFsAdded, entry.isDirectory, rootIndex, child});
        if (!entry.enter || stop.stop_requested()) continue;
        if (onDirectory) onDirectory(child);
        ScanOne(rootPath, rootIndex, child, dev, out, onDirectory, stop, onGone, depth + 1);
    }
}

}  // namespace

void ScanFolderTree(const std::string& rootPath, size_t rootIndex, const std::string& rel,
                    dev_t dev, std::vector<FsChange>* out,
                    const std::function<void(const std::string& rel)>& onDirectory,
                    const std::stop_token& stop,
                    const std::function<void(const std::string& rel)>& onGone) {
    ScanOne(rootPath, rootIndex, rel, dev, out, onDirectory, stop, onGone, 0);
}

}  // namespace tolvane
