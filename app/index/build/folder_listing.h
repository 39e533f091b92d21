// Listing one folder: every entry's name in the order the file system returns them, with what a
// lstat of the entry tells (kind, size, last-write time, device). Symbolic links are entries of
// their own and never followed. Names are taken as the file system gives them (UTF-8 on any
// current system), never through a pattern, so "*" and "?" in names are ordinary characters.
//
// Stateless; safe to call from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

struct ListedEntry {
    std::string name;
    bool isDirectory = false;  // a real folder (a link to one is not)
    bool isLink = false;       // a symbolic link
    bool statOk = false;       // false: the entry could not be looked up; the fields below are 0
    int lookupError = 0;       // why it could not (an errno value), 0 when it could
    int64_t size = 0;
    int64_t mtimeSeconds = 0;
    int32_t mtimeNanoseconds = 0;
    uint32_t links = 0;        // the count of names of the entry (hard links), as lstat gives it
    int64_t ctimeSeconds = 0;  // the last status change (UTC), which no one can set back
    dev_t device = 0;
    ino_t inode = 0;
};

// Lists the folder at `path` (UTF-8, with or without a final "/") into `out` (emptied first),
// without "." and "..". `followFinalLink` lets `path` itself be a symbolic link to a folder.
// Returns false, with errno telling why, when the folder cannot be opened (`out` empty) or its
// listing was cut short by an error (`out` holds the entries read before it): either way the
// folder's other entries are unknown, not gone. Such a folder is said on the error output once
// (folder_stream.h). Paths of any length are listed.
bool ListFolder(const std::string& path, bool followFinalLink, std::vector<ListedEntry>& out);

// True when the folder at `path` is there but may not be read in full by this user, as a build
// would find it: not listed (access denied), or listed with entries it may not look up (no search
// right; an empty folder has none).
bool FolderDeniesListing(const std::string& path);

// True when the folder at `path` was listed to its end and held nothing: read in full, whatever
// its search right.
bool FolderReadsEmpty(const std::string& path);

// True when this user may open the folder at `path` to list it (its entries may still be denied
// to lookups); false, with errno telling why, otherwise.
bool FolderOpensForListing(const std::string& path);

// The lstat-style lookup of `name` inside the folder open as `folderFd`; false (errno set) when
// it fails.
bool LookUpEntryAt(int folderFd, const char* name, ListedEntry& out);

// The lstat-style lookup of one path of any length (a link is not followed); false (errno set)
// when it fails.
bool LookUpEntry(const std::string& path, ListedEntry& out);

}  // namespace tolvane
