// Listing of a folder tree for the change-notification backends: used where a folder appears
// (created, or moved in from outside the roots) so that entries made inside it before it was
// watched are still reported. Not thread-safe; stateless.
#pragma once

#include <sys/types.h>

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/fs_watch.h"

namespace tolvane {

// "a" + "b" -> "a/b"; an empty side gives the other.
std::string JoinRelative(const std::string& a, const std::string& b);

// Whether the relative path rel is folder itself (when orAt) or lies below it; everything lies
// below the root ("").
bool IsBelowRelative(const std::string& rel, const std::string& folder, bool orAt);

// Lists everything below rootPath/rel, parents before their contents, appending an addition for
// each entry to out (when out is not null) and calling onDirectory (when set) for each folder
// before its contents are listed. Symbolic links are entries, never followed; folders on another
// device than dev are reported (and passed to onDirectory) but not entered (rootPath/rel itself
// included, when rel is not empty). A folder that could not be listed in full
// (refused, cut short by an error, or holding entries that could not be looked up) gets a
// kFsUnread change after what was read of it; onGone (when set) is called for folders not found
// at their path (renamed or removed meanwhile). A stop request ends the listing early (what was
// listed so far stays reported).
void ScanFolderTree(const std::string& rootPath, size_t rootIndex, const std::string& rel,
                    dev_t dev, std::vector<FsChange>* out,
                    const std::function<void(const std::string& rel)>& onDirectory,
                    const std::stop_token& stop = {},
                    const std::function<void(const std::string& rel)>& onGone = {});

}  // namespace tolvane
