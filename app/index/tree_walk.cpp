/*
 * Lists a folder tree on several threads. WalkFolderTree makes the root path end in "/", looks the
 * root up and runs a TreeWalk on the root's device. Run seeds a shared stack with the root. The
 * calling thread and threads-1 extra workers each pop a folder under the lock, list it unlocked
 * through ListOne, then push the child folders they found. A worker ends once the stack is empty
 * and no worker is busy, since only a busy worker can add folders.
 */
#include "app/index/tree_walk.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "app/index/folder_listing.h"

namespace tolvane {
namespace {

struct FolderTask {
    PathTreeFolder* node;
    bool isRoot;
};

PathTreeEntry ToTreeEntry(ListedEntry&& e) {
    PathTreeEntry t;
    t.name = std::move(e.name);
    t.looked = true;
    t.lookupOk = e.statOk;
    t.size = e.size;
    t.mtimeSeconds = e.mtimeSeconds;
    t.mtimeNanoseconds = e.mtimeNanoseconds;
    return t;
}

// A pool of workers sharing one stack of folders still to list. The lock is taken once per
// folder, never per entry.
class TreeWalk {
  public:
    TreeWalk(dev_t device, const TreeWalkOptions& options)
        : device_(device), skipped_(options.skippedFolders.begin(), options.skippedFolders.end()) {}

    void Run(PathTreeFolder& root, int threads) {
        pending_.push_back({&root, true});
        std::vector<std::thread> workers;
        for (int i = 1; i < threads; ++i)
            workers.emplace_back([this] { Work(); });
        Work();
        for (auto& w : workers)
            w.join();
    }

  private:
    void Work() {
        std::vector<ListedEntry> listing;
        std::vector<FolderTask> found;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !pending_.empty() || busy_ == 0; });
            if (pending_.empty()) return;  // nothing left and nobody can add more
            const FolderTask task = pending_.back();
            pending_.pop_back();
            // Counted before the lock is dropped, so waiters see that folders may still arrive and
            // keep waiting.
            ++busy_;
            lock.unlock();
            found.clear();
            ListOne(task, listing, found);
            lock.lock();
            --busy_;
            pending_.insert(pending_.end(), found.begin(), found.end());
            // A worker that found nothing while others are still busy wakes nobody; the last one
            // to finish wakes all of them so they can return.
            if (!found.empty() || busy_ == 0) wake_.notify_all();
        }
    }

    void ListOne(const FolderTask& task, std::vector<ListedEntry>& listing,
                 std::vector<FolderTask>& found) {
        PathTreeFolder& node = *task.node;
        // A folder that cannot be listed keeps no entries and adds no tasks.
        if (!ListFolder(node.path, task.isRoot, listing)) return;
        for (ListedEntry& e : listing) {
            if (!e.isDirectory) {
                node.files.push_back(ToTreeEntry(std::move(e)));
                continue;
            }
            // Computed before e is moved from. A folder is entered only when its lookup worked and
            // it is on the root's device, so mount points are kept as folders but not walked.
            const bool enter = e.statOk && e.device == device_;
            if (!skipped_.empty()) {
                // node.path ends in "/", so "/a/" and "b" give "/a/b", the form skippedFolders
                // holds.
                std::string full = node.path + e.name;
                if (skipped_.contains(full)) continue;  // another root's own record
            }
            node.folders.push_back(ToTreeEntry(std::move(e)));
            if (enter) {
                PathTreeFolder& child = node.Child(node.folders.back().name);
                // Read through back(), because e's name has been moved out.
                child.self = node.folders.back();
                found.push_back({&child, false});
            }
        }
    }

    const dev_t device_;
    const std::unordered_set<std::string> skipped_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<FolderTask> pending_;
    int busy_ = 0;
};

}  // namespace

bool WalkFolderTree(const std::string& rootPath, PathTreeFolder& root,
                    const TreeWalkOptions& options) {
    ListedEntry rootEntry;
    root.path = rootPath;
    if (root.path.empty() || root.path.back() != '/') root.path += '/';
    // The root is looked up through a final link, as its listing is.
    if (!LookUpEntry(root.path, rootEntry)) return false;
    int threads = options.threads;
    // Sixteen processors give 8; a hardware_concurrency of 0 gives 0, which the max below raises
    // to one worker.
    if (threads <= 0) threads = static_cast<int>(std::min(8u, std::thread::hardware_concurrency()));
    TreeWalk(rootEntry.device, options).Run(root, std::max(threads, 1));
    return true;
}

}  // namespace tolvane
