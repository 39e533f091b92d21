// The user's well-known folders of the desktop: the XDG configuration folder and the user
// folders named in its user-dirs.dirs (Desktop, Documents, ...). Thread-safe; reads the
// environment and the file on every call.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// $XDG_CONFIG_HOME when it is an absolute path, otherwise ~/.config. No trailing "/".
std::string ConfigFolder();

// The value of XDG_<name>_DIR in the text of a user-dirs.dirs file ("$HOME/..." or an absolute
// path, in double quotes), with $HOME replaced by `home`. Empty when the key is missing, the
// value is neither form, or it names the home folder itself (which disables the folder).
std::string ParseUserDirectory(std::string_view dirsText, std::string_view name,
                               std::string_view home);

// The user folder XDG_<name>_DIR (name such as "DESKTOP" or "DOCUMENTS") from
// ConfigFolder()/user-dirs.dirs; `fallback` under the home folder when the file does not name it.
// No trailing "/".
std::string UserDirectory(std::string_view name, std::string_view fallback);

}  // namespace tolvane
