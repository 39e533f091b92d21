/*
 * Decides whether a file or folder may be trusted by checking its type, owner and write bits
 * against a given user, returning a short reason text that is empty when the test passes.
 * UntrustedReason tests the folder first and tests the file only when the folder passed.
 * RefuseUntrustedFile derives the folder from the path, tests as the effective user, and records
 * each refusal. Refusals go into one mutex-guarded process-wide record: a set keeps each path to a
 * single note, and a list keeps their order until TakeUntrustedFileNotes hands them over.
 */
#include "platform/file_trust.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

// "" when the owner and the mode pass, else why not.
std::u16string OwnerAndModeReason(const struct stat& info, uid_t user, bool folder) {
    // The owner must be the given user or root (uid 0); any other owner is refused whatever the
    // mode.
    if (info.st_uid != user && info.st_uid != 0)
        return folder ? u"所在目录属于其他用户" : u"文件属于其他用户";
    // Only the group and other write bits count: mode 0644 passes, 0664 and 0646 are refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return folder ? u"所在目录可被其他用户修改" : u"文件可被其他用户修改";
    return {};
}

// Canonical path with every link resolved, or "" when realpath fails; the unique_ptr frees the
// buffer realpath allocates.
std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// `named` holds every path ever noted, so a path stays said once even after TakeUntrustedFileNotes
// empties `pending`.
struct Notes {
    std::mutex lock;
    std::set<std::u16string> named;
    std::vector<std::u16string> pending;
};

Notes& TheNotes() {
    static Notes* notes = new Notes;  // outlives every static that may note a refusal
    return *notes;
}

}  // namespace

std::u16string UntrustedFolderReason(std::u16string_view folder, uid_t user) {
    struct stat info {};
    // stat follows links, so a folder reached through a link is judged by what it leads to.
    if (stat(Utf16ToUtf8(folder).c_str(), &info) != 0) return u"无法读取所在目录";
    if (!S_ISDIR(info.st_mode)) return u"所在目录不是目录";
    return OwnerAndModeReason(info, user, true);
}

std::u16string UntrustedFileReason(std::u16string_view file, std::u16string_view folder,
                                   uid_t user) {
    const std::string path = Utf16ToUtf8(file);
    struct stat info {};
    // lstat so that a link is seen as a link and its target can be checked for containment.
    if (lstat(path.c_str(), &info) != 0) return u"无法读取文件";
    if (S_ISLNK(info.st_mode)) {
        const std::string target = RealPath(path);
        const std::string inside = RealPath(Utf16ToUtf8(folder));
        if (target.empty() || inside.empty()) return u"链接无法解析";
        // The trailing "/" keeps folder "/a/b" from accepting "/a/bc/x"; when the folder is "/"
        // every target lies inside.
        if (!target.starts_with(inside == "/" ? inside : inside + "/"))
            return u"链接指向所在目录之外";
        // The target's own status replaces the link's, so the type, owner and mode tested are the
        // target's.
        if (stat(target.c_str(), &info) != 0) return u"链接无法解析";
    }
    if (!S_ISREG(info.st_mode)) return u"不是普通文件";
    return OwnerAndModeReason(info, user, false);
}

std::u16string UntrustedOpenFileReason(int fd, uid_t user) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return u"无法读取文件";
    if (!S_ISREG(info.st_mode)) return u"不是普通文件";
    return OwnerAndModeReason(info, user, false);
}

std::u16string UntrustedReason(std::u16string_view file, std::u16string_view folder, uid_t user) {
    std::u16string reason = UntrustedFolderReason(folder, user);
    if (reason.empty()) reason = UntrustedFileReason(file, folder, user);
    return reason;
}

// "a/b.txt" gives "a", "/x" gives "/", "x" gives ".".
std::u16string FolderOf(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) return u".";
    return slash == 0 ? u"/" : std::u16string(path.substr(0, slash));
}

bool RefuseUntrustedFile(std::u16string_view path) {
    struct stat info {};
    // lstat, so a dangling link counts as present and is then refused; only a name with nothing at
    // all behind it passes.
    if (lstat(Utf16ToUtf8(path).c_str(), &info) != 0) return false;
    const std::u16string reason = UntrustedReason(path, FolderOf(path), geteuid());
    if (reason.empty()) return false;
    NoteUntrustedFile(path, reason);
    return true;
}

void NoteUntrustedFile(std::u16string_view path, std::u16string_view reason) {
    Notes& notes = TheNotes();
    std::lock_guard hold(notes.lock);
    // A path already noted adds nothing, even if its reason differs.
    if (!notes.named.emplace(path).second) return;
    notes.pending.push_back(std::u16string(path) + u": " + std::u16string(reason));
}

std::vector<std::u16string> TakeUntrustedFileNotes() {
    Notes& notes = TheNotes();
    std::lock_guard hold(notes.lock);
    // Moves the list out under the lock and leaves it empty, so notes arriving later wait for the
    // next call.
    return std::exchange(notes.pending, {});
}

}  // namespace tolvane
