#include "app/index/build/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/folder_stream.h"
#include "platform/long_path.h"

namespace tolvane {
namespace {

void FillFromStat(const struct stat& st, ListedEntry& e) {
    e.statOk = true;
    e.isDirectory = S_ISDIR(st.st_mode);
    e.isLink = S_ISLNK(st.st_mode);
    e.size = static_cast<int64_t>(st.st_size);
    e.mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    e.mtimeNanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
    e.ctimeSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
    e.device = st.st_dev;
    e.inode = st.st_ino;
    e.links = static_cast<uint32_t>(std::min<nlink_t>(st.st_nlink, UINT32_MAX));
}

}  // namespace

bool ListFolder(const std::string& path, bool followFinalLink, std::vector<ListedEntry>& out) {
    out.clear();
    FolderStream stream(path.empty() ? "." : path, followFinalLink);
    if (!stream.IsOpen()) {
        errno = stream.Error();
        return false;
    }
    // readdir reads the folder in large getdents64 batches; each entry is then looked up
    // relative to the open folder, which spares the kernel the walk down the full path.
    while (const dirent* d = stream.Next()) {
        const char* name = d->d_name;
        ListedEntry& e = out.emplace_back();
        e.name = name;
        struct stat st;
        if (fstatat(stream.Descriptor(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            FillFromStat(st, e);
        } else {
            e.lookupError = errno;
            e.isDirectory = d->d_type == DT_DIR;
            e.isLink = d->d_type == DT_LNK;
        }
    }
    if (stream.Error() != 0) {
        errno = stream.Error();
        return false;
    }
    return true;
}

bool FolderDeniesListing(const std::string& path) {
    const int fd = OpenAnyLength(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM;
    // Listed, but its entries not looked up: "." is reached through the folder's search right.
    const bool searchable =
        faccessat(fd, ".", F_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM);
    close(fd);
    if (searchable) return false;
    // An empty one has nothing to look up: a build reads it in full.
    return !FolderReadsEmpty(path);
}

bool FolderReadsEmpty(const std::string& path) {
    FolderStream stream(path, false);
    return stream.IsOpen() && stream.Next() == nullptr && stream.Error() == 0;
}

bool FolderOpensForListing(const std::string& path) {
    const int fd = OpenAnyLength(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool LookUpEntryAt(int folderFd, const char* name, ListedEntry& out) {
    struct stat st;
    if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    FillFromStat(st, out);
    return true;
}

bool LookUpEntry(const std::string& path, ListedEntry& out) {
    struct stat st;
    if (StatAnyLength(path, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    FillFromStat(st, out);
    return true;
}

}  // namespace tolvane
