// The files of one folder, listed without descending into it: for a program that loads what
// lies in a folder of its own (the plug-ins), without the index build's walker.
//
// Stateless; safe to call from any thread.
#pragma once

#include <string>
#include <vector>

namespace tolvane {

// The names of the entries of the folder at `path` (UTF-8, with or without a final "/"; the
// folder itself may be reached through a symbolic link) that are not folders: files, and
// symbolic links whatever they lead to. Hidden names are listed; "." and ".." are not. In the
// order the file system gives them; names are taken as it gives them, never through a pattern.
// False, with `names` empty and errno telling why, when the folder cannot be listed.
bool ListFolderFiles(const std::string& path, std::vector<std::string>& names);

}  // namespace tolvane
