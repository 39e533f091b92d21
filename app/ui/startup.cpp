#include "app/ui/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "app/core/elevation.h"
#include "app/core/settings.h"
#include "platform/forked_child.h"
#include "platform/paths.h"
#include "platform/replacement_file.h"
#include "platform/text_codec.h"
#include "platform/user_dirs.h"
#include "platform/user_rights.h"
#include "tabledb/mem_table.h"

namespace tolvane {

std::string AutoStartEntryPath() {
    return ConfigFolder() + "/autostart/Tolvane.desktop";
}

std::string QuoteExecArgument(std::string_view argument) {
    // Inside double quotes the Exec rules escape " ` $ and \ with a backslash; then the string
    // escapes of the file format apply to the whole value (a backslash doubles again, control
    // characters become \n \t \r), and a literal "%" is written "%%".
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            case '%':
                value += "%%";
                break;
            default:
                value += c;
        }
    }
    return value;
}

std::string AutoStartEntryText(std::string_view programPath, std::u16string_view switchText) {
    std::string text = "[Desktop Entry]\nType=Application\nName=Tolvane\nExec=";
    text += QuoteExecArgument(programPath);
    if (!switchText.empty()) {
        text += ' ';
        text += Utf16ToUtf8(switchText);
    }
    text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

bool WriteAutoStartEntry(std::string_view programPath) {
    const std::string path = AutoStartEntryPath();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    KeyValueTable switches;
    switches.SetBool(kStartHiddenSwitch, true);
    const std::string text = AutoStartEntryText(programPath, switches.ToCommandLine());
    ReplacementFile file;
    if (!file.Open(path, 0644, 0)) return false;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(file.Descriptor(), text.data() + written, text.size() - written);
        if (n <= 0) return file.Commit(false);
        written += static_cast<size_t>(n);
    }
    return file.Commit(true);
}

void RegisterAutoStart(const std::function<void(int code)>& exitProcess) {
    CommandLineTable.FromCommandLine();
    if (!CommandLineTable.GetBool(kAutoStartSwitch)) return;
    WriteAutoStartEntry(Utf16ToUtf8(OwnProgramPath()));
    exitProcess(0);
}

namespace {

constexpr const char* kLockName = "/Tolvane.lock";

std::string PrivateLockFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return WithoutTrailingSlash(cache) + "/Tolvane";
    std::string home = HomeFolder();
    if (home.back() != '/') home += '/';
    return home + ".cache/Tolvane";
}

}  // namespace

std::string SingleInstanceLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return WithoutTrailingSlash(runtime);
    return PrivateLockFolder();
}

std::string UnfitLockFolder(const std::string& folder) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return folder + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
    if (info.st_uid != geteuid()) return folder + " belongs to another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return folder + " may be written by other users";
    return {};
}

InstanceLock TakeSingleInstanceLock(std::string* why) {
    std::string reasons;
    const auto lockIn = [&reasons](const std::string& folder) {
        std::string unfit = UnfitLockFolder(folder);
        if (unfit.empty()) {
            const InstanceLock lock = AcquireSingleInstance(folder + kLockName);
            if (lock != InstanceLock::Unavailable) return lock;
            unfit = folder + kLockName + " cannot be opened as this user's own file";
        }
        reasons += (reasons.empty() ? "" : "; ") + unfit;
        return InstanceLock::Unavailable;
    };
    const std::string privateFolder = PrivateLockFolder();
    const std::string folder = SingleInstanceLockFolder();
    if (folder != privateFolder) {
        const InstanceLock lock = lockIn(folder);
        if (lock != InstanceLock::Unavailable) return lock;
    }
    MakeFolders(privateFolder);
    const InstanceLock lock = lockIn(privateFolder);
    if (lock == InstanceLock::Unavailable && why != nullptr) *why = reasons;
    return lock;
}

InstanceLock AcquireSingleInstance(const std::string& path) {
    // O_NOFOLLOW: in a shared folder such as /tmp a planted link must not make us open another
    // file; a file another user owns is not ours to trust either.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return InstanceLock::Unavailable;
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || !S_ISREG(info.st_mode)) {
        close(fd);
        return InstanceLock::Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? InstanceLock::HeldElsewhere : InstanceLock::Unavailable;
    }
    // The descriptor stays open, and the lock held, until the process ends; a forked child does
    // not keep it (its lock would outlive the program).
    CloseInForkedChild(fd);
    return InstanceLock::Acquired;
}

namespace {

// The lock file this process holds beside its database, kept open until the process ends.
struct HeldDatabaseLock {
    std::mutex lock;
    std::string databasePath;
    std::string lockPath;
    int fd = -1;
};

HeldDatabaseLock& HeldLock() {
    static HeldDatabaseLock* held = new HeldDatabaseLock;  // used by saves until the very end
    return *held;
}

// Whether the file at `path` is the one open as `fd` (not removed, not replaced, not moved away
// with its folder).
bool SameFile(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_nlink > 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Before each save of the database: the lock this process took must still be the one beside it.
// A lock file removed, or the data folder moved away, while the program ran left the name free
// for another start; the lock is taken again when nobody holds it, and otherwise the save is
// refused (EBUSY) so that two programs never both write one database.
int CheckDatabaseLockBeforeSave(std::u16string_view path) {
    HeldDatabaseLock& held = HeldLock();
    std::lock_guard guard(held.lock);
    if (held.fd < 0 || Utf16ToUtf8(path) != held.databasePath) return 0;
    if (SameFile(held.fd, held.lockPath)) return 0;
    const int fd = open(held.lockPath.c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        const int error = errno;
        std::fprintf(stderr,
                     "tolvane: the lock file %s was removed or moved while the program ran, and "
                     "cannot be made again (%s); the index is not saved there\n",
                     held.lockPath.c_str(), std::strerror(error));
        return error;
    }
    struct stat info {};
    int error = 0;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_uid != geteuid() && geteuid() != 0)) {
        error = EPERM;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    }
    if (error != 0) {
        close(fd);
        std::fprintf(stderr,
                     "tolvane: the lock file %s was removed or moved while the program ran, and "
                     "%s; the index is not saved there\n",
                     held.lockPath.c_str(),
                     error == EBUSY ? "another start of the program holds the new one now"
                                    : std::strerror(error));
        return error;
    }
    ForgetInForkedChild(held.fd);
    close(held.fd);
    held.fd = fd;
    CloseInForkedChild(fd);
    std::fprintf(stderr, "tolvane: the lock file %s was removed or moved while the program ran; "
                         "it is taken again\n",
                 held.lockPath.c_str());
    return 0;
}

// Keeps `fd` as the database's lock for the rest of the process, checked before each save.
void KeepDatabaseLock(const std::string& databasePath, const std::string& lockPath, int fd) {
    HeldDatabaseLock& held = HeldLock();
    {
        std::lock_guard guard(held.lock);
        // One database a process; an earlier lock (of tests) stays held as before.
        held.databasePath = databasePath;
        held.lockPath = lockPath;
        held.fd = fd;
    }
    CloseInForkedChild(fd);
    SetTableSaveCheck(&CheckDatabaseLockBeforeSave);
}

}  // namespace

InstanceLock TakeDatabaseLock(const std::string& databasePath, std::string* why,
                              std::chrono::milliseconds handOverWait) {
    const std::string path = databasePath + ".lock";
    const auto say = [why](std::string text) {
        if (why != nullptr) *why = std::move(text);
    };
    // O_NONBLOCK: a FIFO planted under the name must not hold the start.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
    // A lock file the user made read-only or immutable (EPERM), or one in a folder that is,
    // still locks.
    int error = errno;
    if (fd < 0 && (error == EACCES || error == EPERM || error == EROFS)) {
        fd = open(path.c_str(), O_RDONLY | kFlags);
        // No such file to open instead: the folder's refusal is the reason. A lock file that is
        // there but cannot be opened at all (mode 0000) locks nothing: another start could run.
        if (fd < 0 && errno != ENOENT) {
            say(path + ": " + std::strerror(errno));
            return InstanceLock::Unavailable;
        }
    }
    if (fd < 0) {
        if (error == EACCES || error == EPERM || error == EROFS || error == ENOENT ||
            error == ENOTDIR) {
            say(path + ": " + std::strerror(error) +
                " (the database cannot be written there either)");
            return InstanceLock::Acquired;
        }
        say(path + ": " + std::strerror(error));
        return InstanceLock::Unavailable;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_uid != geteuid() && geteuid() != 0)) {
        close(fd);
        say(path + " is no lock file of this user's own");
        return InstanceLock::Unavailable;
    }
    // Made with rights on a user's behalf, it is left to that user, whose own starts open it.
    const std::optional<FileOwner> owner = ElevatingUser();
    if (owner && info.st_uid == 0) GiveTo(path, owner);
    const auto deadline =
        std::chrono::steady_clock::now() + (owner ? handOverWait : std::chrono::milliseconds(0));
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            KeepDatabaseLock(databasePath, path, fd);
            return InstanceLock::Acquired;
        }
        const int error = errno;
        if (error == EINTR) continue;
        // A file system that keeps no locks (NFS without its lock service): the database is
        // still written as before; the single-instance lock of the start holds for this user.
        if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS) {
            close(fd);
            say(path + ": " + std::strerror(error) + " (the file system keeps no locks)");
            return InstanceLock::Acquired;
        }
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            close(fd);
            if (error == EWOULDBLOCK) return InstanceLock::HeldElsewhere;
            say(path + ": " + std::strerror(error));
            return InstanceLock::Unavailable;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace tolvane
