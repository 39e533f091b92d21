#include "platform/fs_watch_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/folder_stream.h"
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

void ScanOne(const std::string& rootPath, size_t rootIndex, const std::string& rel, dev_t dev,
             std::vector<FsChange>* out,
             const std::function<void(const std::string& rel)>& onDirectory,
             const std::stop_token& stop,
             const std::function<void(const std::string& rel)>& onGone, int depth) {
    // Deep enough for any real tree; a guard against a looping mount layout.
    if (depth > 4096 || stop.stop_requested()) return;
    const std::string abs = JoinRelative(rootPath, rel);
    // Collect first, so that no directory stream stays open across the recursion.
    struct Entry {
        std::string name;
        bool isDirectory;
        bool enter;
    };
    std::vector<Entry> entries;
    bool complete = true;
    {
        FolderStream stream(abs, false);
        if (!stream.IsOpen()) {
            if (FolderIsGone(stream.Error())) {
                if (onGone) onGone(rel);
                return;
            }
            complete = false;
        }
        // A folder that appeared on another device (a file system mounted there, a btrfs
        // subvolume made or moved in) is reported by its parent and never entered, as a walk of
        // the root does.
        struct stat self {};
        if (depth == 0 && !rel.empty() && stream.IsOpen() &&
            (fstat(stream.Descriptor(), &self) != 0 || self.st_dev != dev)) {
            return;
        }
        while (const dirent* e = stream.Next()) {
            bool isDir = e->d_type == DT_DIR;
            bool enter = isDir;
            if (e->d_type == DT_UNKNOWN || isDir) {
                struct stat st {};
                if (fstatat(stream.Descriptor(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    // Gone since it was listed, or not to be looked up now: the latter is
                    // still there, unknown.
                    if (errno != ENOENT && errno != ENOTDIR) complete = false;
                    continue;
                }
                isDir = S_ISDIR(st.st_mode);
                enter = isDir && st.st_dev == dev;
            }
            entries.push_back({e->d_name, isDir, enter});
        }
        if (stream.Error() != 0) complete = false;
    }
    for (const Entry& entry : entries) {
        const std::string child = JoinRelative(rel, entry.name);
        if (out) out->push_back({kFsAdded, entry.isDirectory, rootIndex, child});
        if (!entry.isDirectory || stop.stop_requested()) continue;
        if (onDirectory) onDirectory(child);
        if (!entry.enter) continue;
        ScanOne(rootPath, rootIndex, child, dev, out, onDirectory, stop, onGone, depth + 1);
    }
    // After what was read of it, so that whoever applies the additions holds the folder's record.
    if (!complete && out) out->push_back({kFsUnread, true, rootIndex, rel});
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
