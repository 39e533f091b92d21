// Walks the whole folder tree of one index root into a path tree (path_tree.h), listing
// folders on worker threads while the caller may already read the parts that are complete.
// The result does not depend on the number of threads or on the order in which folders were
// listed: each folder's names keep the order its listing gave, and child nodes are ordered by
// name. Folders are listed roughly in name order, depth first, so that a reader going through
// the tree in that order seldom waits.
//
// The walk never leaves the root's file system (a mount point is reported as a folder and not
// entered, bind mounts named in the options included), never enters the folders named in `skippedFolders` (nor reports them), never
// follows a symbolic link (it is reported as a file), and notes the folders it could not list in
// full (UnreadFolders, PathTreeFolder::unread): what a listing cut short by an error gave is
// walked all the same. Paths of any length are walked.
//
// A node may be read once WaitListed has returned for it; until then only the walk touches it.
// WaitListed may be called from one thread at a time; destruction waits for the workers.
//
// With a lead limit (TreeWalkOptions::leadEntries) the walk holds at most about that many listed
// entries in folders the reader has not yet reached (called WaitListed for): a worker takes a
// new folder only while the count is under the limit, so the count stays within the limit plus
// one folder's entries per worker. The folder a reader waits for is always taken at once, so a
// reader never waits on the limit; a stop request, or the walk's end, lifts the limit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/index/build/folder_listing.h"
#include "app/index/build/path_tree.h"

namespace tolvane {

// A folder the walk could not list, or listed only in part, and why (an errno value).
struct UnreadFolder {
    std::string path;
    int error = 0;
    bool partly = false;  // some of its entries were read before the error
};

struct TreeWalkOptions {
    int threads = 0;                          // 0: one per processor, at most 8
    std::vector<std::string> skippedFolders;  // full paths without a final "/"
    // Mount points (full paths without a final "/"): reported as folders, never entered, even
    // when they show a part of the root's own file system (a bind mount).
    std::vector<std::string> mountPoints;
    // Called on a walk thread for each folder once its listing is in, before the folder's child
    // nodes are made (they copy their entries): may fill in what its entries need later.
    std::function<void(PathTreeFolder&)> prepare;
    // A stop request ends the walk early: folders not yet listed are left empty (and count as
    // listed), so that readers waiting for them go on at once.
    std::stop_token stop{};
    // The most listed entries (names in folders' lists) the walk may hold in folders the reader
    // has not reached before it pauses; 0: no limit (a walk whose tree is read only once it is
    // whole needs none).
    int64_t leadEntries = 0;
};

// A root's path as its record names it: no final "/" except for "/" itself.
std::u16string RootName(std::u16string_view root);

// The options of a walk of the index root `rootName` (as RootName gives it), one of `roots`: the
// other roots are skipped, each being walked as a root of its own, and `mountPoints` are not
// entered.
TreeWalkOptions RootWalkOptions(std::u16string_view rootName,
                                const std::vector<std::u16string>& roots,
                                std::vector<std::string> mountPoints);

class FolderTreeWalk {
  public:
    // One folder a walk starts from: its path (UTF-8, with or without a final "/") and the node
    // (expected empty) to fill with everything below it.
    struct Start {
        std::string path;
        PathTreeFolder* node = nullptr;
    };

    // Starts filling `root` (expected empty) with everything below `rootPath` (UTF-8, with or
    // without a final "/"). A root that cannot be looked up or listed stays empty.
    FolderTreeWalk(const std::string& rootPath, PathTreeFolder& root,
                   const TreeWalkOptions& options = {});
    // One walk, on one set of workers, of several folders, each as a root of its own, listed in
    // the order given (a reader going through them in that order seldom waits). The folders are
    // expected on one file system: the first that can be looked up names it, and a folder on
    // another is listed but its folders on other file systems are not entered.
    FolderTreeWalk(std::vector<Start> starts, const TreeWalkOptions& options = {});
    FolderTreeWalk(const FolderTreeWalk&) = delete;
    FolderTreeWalk& operator=(const FolderTreeWalk&) = delete;
    // Waits until every worker has finished.
    ~FolderTreeWalk();

    // Waits until `folder`, a node of this walk's tree, is complete: listed, or found
    // unlistable, or never to be entered. Its entries then leave the lead (called once per
    // folder, the lead counts exactly).
    void WaitListed(const PathTreeFolder& folder);

    // Entries listed in folders the reader has not reached: now, and the most at once.
    int64_t LeadEntries();
    int64_t PeakLeadEntries();

    // Waits until no worker may take a folder: the walk is over, or paused at its lead limit.
    void WaitPaused();

    // The folders that could not be listed so far, in no particular order.
    std::vector<UnreadFolder> UnreadFolders();

    // True once every folder is listed: the workers are ending or have ended.
    bool Over();

  private:
    void Work();
    bool MayTake() const;
    void ListOne(PathTreeFolder& node, std::vector<ListedEntry>& listing,
                 std::vector<PathTreeFolder*>& found);

    // The folders the walk started from: each is listed through a final link, as a root is.
    std::unordered_set<const PathTreeFolder*> starts_;
    dev_t device_ = 0;
    const std::unordered_set<std::string> skipped_;
    const std::unordered_set<std::string> mountPoints_;
    const std::function<void(PathTreeFolder&)> prepare_;
    const std::stop_token stop_;
    std::mutex mutex_;
    std::condition_variable wake_;    // workers: folders to list, or the walk is over
    std::condition_variable listed_;  // the reader: a node was completed
    std::vector<PathTreeFolder*> pending_;
    // The folder a reader waits for, taken out of pending_ so that it skips the lead limit.
    PathTreeFolder* wanted_ = nullptr;
    const int64_t leadLimit_;
    int64_t lead_ = 0;
    int64_t peakLead_ = 0;
    bool closing_ = false;  // the destructor runs: the limit no longer holds
    std::vector<UnreadFolder> unread_;
    int busy_ = 0;
    std::vector<std::thread> workers_;
    std::optional<std::stop_callback<std::function<void()>>> onStop_;
};

}  // namespace tolvane
