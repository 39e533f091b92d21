// Which file types the desktop has an application for, from the XDG associations: the
// mimeapps.list files (default and added associations) of the configuration and data folders,
// the applications' mimeinfo.cache files, and the MimeType lines of their .desktop entries, in
// $XDG_DATA_HOME and $XDG_DATA_DIRS. This is what a desktop's "open" consults before it starts
// anything, so asking first tells a file nobody can open from one that opens.
//
// Thread-safe; reads the environment and the files on every call.
#pragma once

#include <string>
#include <vector>

namespace tolvane {

// True when some application is associated with one of the MIME types (a type and its parent
// types, most specific first, as the MIME database gives them).
bool HasApplicationForTypes(const std::vector<std::string>& mimeTypes);

}  // namespace tolvane
