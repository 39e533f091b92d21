// Whether a file the program takes code, layouts or settings from can be trusted: only the user
// the program runs as, or root, can have written it. A file is trusted when it is a regular file
// (a symbolic link is followed, and what it leads to must lie inside the file's folder), owned
// by that user or root, and writable by neither its group nor others; its folder must pass the
// same test as a folder. Anything else could run or steer another user's choices as ours.
//
// Refusals are gathered in one process-wide list, so that the program can name each of them
// once. Thread-safe.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// "" when the folder is trusted, else why not (a short Chinese text).
std::u16string UntrustedFolderReason(std::u16string_view folder, uid_t user);

// "" when the file inside `folder` is trusted (the folder is not tested), else why not.
std::u16string UntrustedFileReason(std::u16string_view file, std::u16string_view folder,
                                   uid_t user);

// The file test on an open file (the one that will be read, whatever has its name by then): ""
// when it is a regular file that passes, else why not.
std::u16string UntrustedOpenFileReason(int fd, uid_t user);

// Both tests: the folder, then the file. "" when both pass.
std::u16string UntrustedReason(std::u16string_view file, std::u16string_view folder, uid_t user);

// The folder of a path (up to its last "/"), "." when it has none.
std::u16string FolderOf(std::u16string_view path);

// True, with the refusal noted, when a file is there at `path` and fails the test (with its
// folder) for the user the program runs as; false when it passes or is not there at all.
bool RefuseUntrustedFile(std::u16string_view path);

// Adds "<path>: <reason>" to the refusals, once per path.
void NoteUntrustedFile(std::u16string_view path, std::u16string_view reason);
// The refusals noted since the last call, in the order they came; empties the list.
std::vector<std::u16string> TakeUntrustedFileNotes();

}  // namespace tolvane
