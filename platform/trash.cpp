#include "platform/trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "platform/paths.h"
#include "platform/user_rights.h"

namespace tolvane {
namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Variants of a taken name tried before giving up.
constexpr int kMaxVariants = 10000;

// Sets errno to `error` and returns false, for the failures that no system call reported.
bool Fail(int error) {
    errno = error;
    return false;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) || Fail(ENOTDIR);
}

// Whose trash it is: the user's, also while the program runs with rights on the user's behalf
// (what it makes in the trash then belongs to the user, or the user could not use the trash).
std::optional<FileOwner> TrashOwner() { return ElevatingUser(); }
uid_t TrashUid() {
    const std::optional<FileOwner> owner = TrashOwner();
    return owner ? owner->uid : getuid();
}

// A folder of the trash, made 0700 when missing.
bool TrashFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) {
        GiveTo(path, TrashOwner());
    } else if (errno != EEXIST) {
        return false;
    }
    return IsDirectory(path);
}

// A trash folder at the top of a mount that others can write to: only a real folder (not a
// link to somewhere else) of this user counts.
bool OwnTrashFolder(const std::string& path) {
    struct stat st {};
    if (!TrashFolder(path) || lstat(path.c_str(), &st) != 0) return false;
    return (S_ISDIR(st.st_mode) && st.st_uid == TrashUid()) || Fail(kNoTrashHere);
}

// `name` or its `n`th variant ("name.n"), cut so that "<variant>.trashinfo" is a valid file name.
// Cuts never split a UTF-8 sequence.
std::string NameVariant(const std::string& name, int n) {
    std::string tail;
    if (n > 1) tail.append(".").append(std::to_string(n));
    const size_t room = NAME_MAX - kInfoSuffix.size() - tail.size();
    size_t keep = std::min(name.size(), room);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return name.substr(0, keep) + tail;
}

// Renames without replacing anything at `to`; EEXIST when something is there.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: check first (the trash is the user's own folder).
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The folder the mount holding `path` (of device `device`) is mounted on.
std::string TopFolder(const std::string& path, dev_t device) {
    std::string top = FolderOf(path);
    while (top != "/") {
        const std::string up = FolderOf(top);
        struct stat st {};
        if (stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

// The trash of the mount at `top` for this user: $top/.Trash/$uid when an administrator made
// $top/.Trash (a sticky folder, not a link), else $top/.Trash-$uid, which must be the user's own
// folder. Empty when neither can be used; errno then says why (EROFS on a read-only file system,
// kNoTrashHere where this user may have none).
std::string TopTrash(const std::string& top) {
    const std::string base = top == "/" ? std::string() : top;
    const std::string uid = std::to_string(TrashUid());
    struct stat st {};
    const std::string shared = base + "/.Trash";
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 &&
        OwnTrashFolder(shared + "/" + uid)) {
        return shared + "/" + uid;
    }
    const std::string own = base + "/.Trash-" + uid;
    if (OwnTrashFolder(own)) return own;
    if (errno != EROFS) errno = kNoTrashHere;
    return std::string();
}

// `path` relative to the mount folder `top` (it lies below it).
std::string RelativeTo(const std::string& path, const std::string& top) {
    return top == "/" ? path.substr(1) : path.substr(top.size() + 1);
}

}  // namespace

std::string TrashInfoText(std::string_view recordedPath, std::time_t when) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "[Trash Info]\nPath=";
    for (const char c : recordedPath) {
        const auto byte = static_cast<unsigned char>(c);
        // The unreserved characters of RFC 2396 (letters, digits, marks) and the separator.
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '/' ||
                           std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
        if (plain) {
            text += c;
        } else {
            text += '%';
            text += kHex[byte >> 4];
            text += kHex[byte & 0x0F];
        }
    }
    std::tm local{};
    localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return text + "\nDeletionDate=" + date + "\n";
}

bool MoveIntoTrashFolder(const std::string& path, const std::string& trash,
                         std::string_view recordedPath, std::time_t when) {
    const std::string files = trash + "/files";
    const std::string info = trash + "/info";
    if (!TrashFolder(trash) || !TrashFolder(files) || !TrashFolder(info)) return false;
    const std::string name = BaseNameOf(path);
    const std::string infoText = TrashInfoText(recordedPath, when);
    for (int n = 1; n <= kMaxVariants; ++n) {
        const std::string variant = NameVariant(name, n);
        // The info file is made first and exclusively: it reserves the name in this trash.
        const std::string infoPath = info + "/" + variant + std::string(kInfoSuffix);
        const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        bool written = WriteAll(fd, infoText) && GiveTo(infoPath, TrashOwner());
        int failure = written ? 0 : errno;
        if (close(fd) != 0 && written) {
            written = false;
            failure = errno;
        }
        if (!written) {
            unlink(infoPath.c_str());
            return Fail(failure);
        }
        failure = RenameNoReplace(path, files + "/" + variant);
        if (failure == 0) return true;
        unlink(infoPath.c_str());  // our own reservation, never the item
        if (failure != EEXIST && failure != ENOTEMPTY) return Fail(failure);
    }
    return Fail(EEXIST);
}

bool MoveIntoTrash(const std::string& path, int* error) {
    const bool moved = [&path] {
        if (path.empty() || path.front() != '/') return Fail(EINVAL);
        struct stat item {};
        if (lstat(path.c_str(), &item) != 0) return false;
        const std::time_t now = std::time(nullptr);

        // The home trash may be a link to a folder elsewhere; what counts is where it leads.
        const std::string home = AppDataFolder() + "/Trash";
        struct stat homeTrash {};
        if (MakeFolders(home, TrashOwner()) && stat(home.c_str(), &homeTrash) == 0 &&
            homeTrash.st_dev == item.st_dev) {
            return MoveIntoTrashFolder(path, home, path, now);
        }
        // Another file system: its own trash, at the top of its mount. No copying across.
        const std::string top = TopFolder(path, item.st_dev);
        if (!IsDirectory(top)) return false;
        const std::string trash = TopTrash(top);
        return !trash.empty() && MoveIntoTrashFolder(path, trash, RelativeTo(path, top), now);
    }();
    if (error != nullptr) *error = moved ? 0 : errno;
    return moved;
}

}  // namespace tolvane
