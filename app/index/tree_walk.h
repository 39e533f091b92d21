// Walks the whole folder tree of one index root into a path tree (path_tree.h), listing
// folders on several threads at once. The result does not depend on the number of threads or
// on the order in which folders were listed: each folder's names keep the order its listing
// gave, and child nodes are ordered by name.
//
// The walk never leaves the root's file system (a mount point is reported as a folder and not
// entered), never enters the folders named in `skippedFolders` (nor reports them), never
// follows a symbolic link (it is reported as a file), and passes over folders it cannot list.
//
// One call runs at a time per tree; the call returns when every worker has finished.
#pragma once

#include <string>
#include <vector>

#include "app/index/path_tree.h"

namespace tolvane {

struct TreeWalkOptions {
    int threads = 0;                          // 0: one per processor, at most 8
    std::vector<std::string> skippedFolders;  // full paths without a final "/"
};

// Fills `root` (expected empty) with everything below `rootPath` (UTF-8, with or without a
// final "/"). Returns false when the root cannot be looked up; the tree then stays empty, as it
// does when the root cannot be listed.
bool WalkFolderTree(const std::string& rootPath, PathTreeFolder& root,
                    const TreeWalkOptions& options = {});

}  // namespace tolvane
