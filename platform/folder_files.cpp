/*
 * Lists the names of the non-folder entries of one folder by opening it through a descriptor and
 * reading it with readdir. The entry type from readdir decides; when the file system leaves it
 * unknown, a lookup relative to the open folder decides instead, without following links.
 */
#include "platform/folder_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/long_path.h"

namespace tolvane {
namespace {

struct FolderStreamCloser {
    void operator()(DIR* stream) const { closedir(stream); }
};

}  // namespace

bool ListFolderFiles(const std::string& path, std::vector<std::string>& names) {
    // Cleared first so that every failure leaves `names` empty.
    names.clear();
    const int fd = OpenAnyLength(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    std::unique_ptr<DIR, FolderStreamCloser> stream(fdopendir(fd));
    // The stream failed to take the descriptor, so it is closed here, with errno kept across
    // close.
    if (!stream) {
        const int error = errno;
        close(fd);
        errno = error;
        return false;
    }
    while (const dirent* entry = readdir(stream.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            // Some file systems do not say; a lookup that fails leaves the entry a file.
            struct stat st {};
            // Not following links keeps a link to a folder listed as a file.
            isFolder = fstatat(dirfd(stream.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(st.st_mode);
        }
        if (!isFolder) names.emplace_back(entry->d_name);
    }
    return true;
}

}  // namespace tolvane
