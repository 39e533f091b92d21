/*
 * Answers whether any application is associated with a list of MIME types, reading the XDG
 * association files afresh on each call. HasApplicationForTypes tries the mimeapps.list of
 * ConfigFolder() and of each $XDG_CONFIG_DIRS folder, then the applications folder of
 * AppDataFolder() and of each $XDG_DATA_DIRS folder, and stops at the first match. Each
 * applications folder is tried through its mimeapps.list, then its mimeinfo.cache, then a
 * recursive walk of its .desktop entries. Every file is read by AnyEntry, a line-based ini reader
 * whose callback decides when to stop.
 */
#include "platform/desktop_apps.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/paths.h"
#include "platform/user_dirs.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// The folders of a colon-separated XDG list; `fallback` when the variable is unset or empty.
// Relative entries are ignored, as the base-directory rules say.
std::vector<std::string> FolderList(const char* variable, std::string_view fallback) {
    // An empty variable counts as unset. For example, "/usr/share:rel::/opt" keeps "/usr/share"
    // and "/opt"; "rel" and the empty piece are dropped.
    const char* value = std::getenv(variable);
    const std::string_view list = value != nullptr && *value != '\0' ? value : fallback;
    std::vector<std::string> folders;
    size_t start = 0;
    // The loop runs while start <= size so that the piece after the last colon is read; find
    // returns npos there, which min turns into the list's end.
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        const std::string_view folder = list.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/')
            folders.push_back(WithoutTrailingSlash(std::string(folder)));
        start = end + 1;
    }
    return folders;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // A trailing carriage return is stripped as well, so files with CRLF line ends compare equal.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool ListHolds(std::string_view list, const std::vector<std::string>& types) {
    size_t start = 0;
    // For example, "text/plain;image/png;" yields "text/plain" and "image/png". The empty item
    // after the last ';' is skipped, and "text" never matches "text/plain".
    while (start < list.size()) {
        const size_t end = std::min(list.find(';', start), list.size());
        const std::string_view item = Trimmed(list.substr(start, end - start));
        if (!item.empty() && std::find(types.begin(), types.end(), item) != types.end())
            return true;
        start = end + 1;
    }
    return false;
}

// Reads an ini-style file and calls `entry(group, key, value)` for each key line; stops and
// returns true as soon as `entry` does.
template <class Entry>
bool AnyEntry(const fs::path& file, Entry entry) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    std::string group;
    while (std::getline(in, line)) {
        const std::string_view text = Trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            const size_t close = text.find(']');
            // A header without ']' takes the rest of the line as its group name.
            group = std::string(text.substr(1, close == text.npos ? text.npos : close - 1));
            continue;
        }
        const size_t equals = text.find('=');
        // Lines without '=' are skipped rather than ending the read.
        if (equals == text.npos) continue;
        if (entry(std::string_view(group), Trimmed(text.substr(0, equals)),
                  Trimmed(text.substr(equals + 1))))
            return true;
    }
    return false;
}

// A mimeapps.list that names an application for one of the types by default or as an added
// association.
bool MimeAppsNames(const fs::path& file, const std::vector<std::string>& types) {
    return AnyEntry(file,
                    [&](std::string_view group, std::string_view key, std::string_view value) {
                        // Every other group, Removed Associations among them, neither adds nor
                        // withdraws an association.
                        if (group != "Default Applications" && group != "Added Associations")
                            return false;
                        return std::find(types.begin(), types.end(), key) != types.end() &&
                               !Trimmed(value).empty() && Trimmed(value) != ";";
                    });
}

bool DesktopEntryHandles(const fs::path& file, const std::vector<std::string>& types) {
    bool hidden = false;
    bool handles = false;
    AnyEntry(file, [&](std::string_view group, std::string_view key, std::string_view value) {
        if (group != "Desktop Entry") return false;
        if (key == "Hidden" && value == "true") hidden = true;
        if (key == "MimeType" && ListHolds(value, types)) handles = true;
        // The callback always returns false so the whole file is read: a Hidden=true line after
        // the MimeType line must still win.
        return false;
    });
    return handles && !hidden;
}

bool ApplicationsFolderHandles(const fs::path& folder, const std::vector<std::string>& types) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return false;
    if (MimeAppsNames(folder / "mimeapps.list", types)) return true;
    const bool cached = AnyEntry(
        folder / "mimeinfo.cache",
        [&](std::string_view group, std::string_view key, std::string_view value) {
            return group == "MIME Cache" &&
                   std::find(types.begin(), types.end(), key) != types.end() && !value.empty();
        });
    if (cached) return true;
    // Without a cache (update-desktop-database never ran) the entries themselves are read.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    // The walk ends at the first iteration error instead of skipping that entry. Entries in
    // subfolders are read too.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".desktop" && DesktopEntryHandles(it->path(), types))
            return true;
    }
    return false;
}

}  // namespace

bool HasApplicationForTypes(const std::vector<std::string>& mimeTypes) {
    if (mimeTypes.empty()) return false;
    std::vector<std::string> configFolders{ConfigFolder()};
    for (std::string& folder : FolderList("XDG_CONFIG_DIRS", "/etc/xdg"))
        configFolders.push_back(std::move(folder));
    // Every configuration folder is tried before any data folder, the user's own first in each
    // list.
    for (const std::string& folder : configFolders) {
        if (MimeAppsNames(fs::path(folder) / "mimeapps.list", mimeTypes)) return true;
    }
    std::vector<std::string> dataFolders{AppDataFolder()};
    for (std::string& folder : FolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        dataFolders.push_back(std::move(folder));
    for (const std::string& folder : dataFolders) {
        if (ApplicationsFolderHandles(fs::path(folder) / "applications", mimeTypes)) return true;
    }
    return false;
}

}  // namespace tolvane
