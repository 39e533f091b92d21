/*
 * Finds the program's, the user's home and the data folders from /proc/self/exe, the environment
 * and the password database, creates chains of folders, and checks, splits and URL-encodes paths
 * as plain byte strings. MakeFolders climbs by recursion to the first folder that exists, then
 * creates the rest from the top down, handing each new one to GiveTo. AppDataFolder builds on
 * HomeFolder and WithoutTrailingSlash. PathExists leaves the lookup to StatAnyLength without
 * following a final link. No state is kept between calls.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <vector>

#include "platform/long_path.h"

namespace tolvane {

// readlink neither ends the text with a NUL nor reports a cut, so a result that fills the buffer
// is taken as possibly cut, and the buffer doubles (4096, 8192, …) until the result is shorter.
// "/opt/t/bin/tool" gives "/opt/t/bin/".
std::string ProgramFolder() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "./";
        if (static_cast<size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<size_t>(n));
            const auto slash = path.rfind('/');
            return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
        }
        buf.resize(buf.size() * 2);
    }
}

std::string HomeFolder() {
    // Only an absolute $HOME counts; an empty or relative one falls through to the password entry.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    // When the buffer is too small for the entry, the call fails and the answer is "/".
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/')
        return result->pw_dir;
    return "/";
}

std::string AppDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return WithoutTrailingSlash(xdg);
    }
    std::string home = HomeFolder();
    // HomeFolder never returns an empty text, so back() is safe; the "/" fallback gives
    // "/.local/share", not "//.local/share".
    if (home.back() != '/') home += '/';
    return home + ".local/share";
}

// "/a/b/c/" is cleaned to "/a/b/c", and "/a/b" and then "/a" are made first; slash > 0 stops the
// climb at the root.
bool MakeFolders(const std::string& path, const std::optional<FileOwner>& owner) {
    if (path.empty()) return false;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string clean = WithoutTrailingSlash(path);
    const size_t slash = clean.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(clean.substr(0, slash), owner))
        return false;
    // An entry that appears between the stat and the mkdir (EEXIST) counts as success, and only
    // folders made here are given to owner.
    if (mkdir(clean.c_str(), 0700) != 0) return errno == EEXIST;
    GiveTo(clean, owner);
    return true;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && StatAnyLength(path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The loop keeps at least one byte, so "///" gives "/".
std::string WithoutTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// "/a/b" gives "/a", "/a" gives "/", "a" gives "."; "/a/" gives "/a", since the last "/" is the
// one counted.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileUrlOf(std::string_view path) {
    static constexpr std::string_view kKept = "/-._~!$&'()*+,;=:@";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    url.reserve(url.size() + path.size() * 3);
    for (const char c : path) {
        // The unsigned byte keeps bytes above 0x7F from turning negative in the shift: 0xE4 gives
        // 'E' and '4', so "%E4".
        const auto byte = static_cast<unsigned char>(c);
        const bool alnum = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= 'A' && byte <= 'Z');
        if (alnum || kKept.find(c) != std::string_view::npos) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        }
    }
    return url;
}

}  // namespace tolvane
