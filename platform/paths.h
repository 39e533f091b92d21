// Folders the program lives by. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/user_rights.h"

namespace tolvane {

// The folder holding the running program (from /proc/self/exe), ending in "/".
// "Config", "UI" and "Plugins" sit beside the program.
std::string ProgramFolder();

// The user's application-data folder: $XDG_DATA_HOME when it is an absolute path, otherwise
// ~/.local/share. No trailing "/".
std::string AppDataFolder();

// The user's home folder: $HOME, else the password database entry, else "/".
std::string HomeFolder();

// Creates the folder `path` with its missing parents (0700 for those it makes, like the user's
// data folders); each folder it makes is given to `owner` when one is named. True when the
// folder exists afterwards.
bool MakeFolders(const std::string& path, const std::optional<FileOwner>& owner = std::nullopt);

// True when the path names an entry, as the kernel looks it up without following a final link (a
// link that points nowhere exists). A "/" at the end asks for a folder: "dir/" and a link to a
// folder written "link/" exist, "file/" does not. Paths of any length; false for the empty one.
bool PathExists(const std::string& path);

// `dir` without the "/" at its end ("/" itself stays "/").
std::string WithoutTrailingSlash(std::string dir);

// The folder that holds `path` ("/" for an item at the root, "." for a bare name) and the
// path's last part.
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

// The file URL of an absolute path, made from its bytes ("/a b/%" gives "file:///a%20b/%25"):
// each byte other than a letter, a digit, "/" and the characters a URL path segment holds as they
// are (- . _ ~ ! $ & ' ( ) * + , ; = : @) is percent-encoded, so a name that is not UTF-8 or
// that holds "%", "#" or "?" reaches the URL's reader exactly.
std::string FileUrlOf(std::string_view path);

}  // namespace tolvane
