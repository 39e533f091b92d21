#include "app/index/build/tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>
#include <utility>

#include "platform/folder_stream.h"
#include "platform/out_of_memory.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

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

}  // namespace

std::u16string RootName(std::u16string_view root) {
    while (root.size() > 1 && root.back() == u'/')
        root.remove_suffix(1);
    return std::u16string(root);
}

TreeWalkOptions RootWalkOptions(std::u16string_view rootName,
                                const std::vector<std::u16string>& roots,
                                std::vector<std::string> mountPoints) {
    TreeWalkOptions options;
    options.mountPoints = std::move(mountPoints);
    for (const std::u16string& other : roots) {
        const std::u16string name = RootName(other);
        if (name != rootName) options.skippedFolders.push_back(Utf16ToUtf8(name));
    }
    return options;
}

FolderTreeWalk::FolderTreeWalk(const std::string& rootPath, PathTreeFolder& root,
                               const TreeWalkOptions& options)
    : FolderTreeWalk(std::vector<Start>{{rootPath, &root}}, options) {}

FolderTreeWalk::FolderTreeWalk(std::vector<Start> starts, const TreeWalkOptions& options)
    : skipped_(options.skippedFolders.begin(), options.skippedFolders.end()),
      mountPoints_(options.mountPoints.begin(), options.mountPoints.end()),
      prepare_(options.prepare),
      stop_(options.stop),
      leadLimit_(options.leadEntries) {
    // The stack hands out the last folder first: the first start goes on last.
    for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
        PathTreeFolder& node = *start->node;
        node.path = start->path;
        if (node.path.empty() || node.path.back() != '/') node.path += '/';
        starts_.insert(&node);
        // A start is looked up, and listed, through a final link.
        ListedEntry entry;
        if (!LookUpEntry(node.path, entry)) {
            const int error = errno;
            if (!FolderIsGone(error)) ReportUnreadFolder(node.path, error);
            unread_.push_back({node.path, error});
            node.listed = true;
            continue;
        }
        // Going backwards, the last one set is the first start that could be looked up.
        device_ = entry.device;
        pending_.push_back(&node);
    }
    if (pending_.empty()) return;
    int threads = options.threads;
    if (threads <= 0) threads = static_cast<int>(std::min(8u, std::thread::hardware_concurrency()));
    threads = std::max(threads, 1);
    // Workers paused at the lead limit take their folders at once when the walk is stopped.
    if (leadLimit_ > 0 && stop_.stop_possible()) {
        onStop_.emplace(stop_, std::function<void()>([this] {
                            std::lock_guard lock(mutex_);
                            wake_.notify_all();
                        }));
    }
    // Fewer workers than asked for when the system refuses more threads (no memory left for
    // their stacks); none at all is what the caller must hear of.
    for (int i = 0; i < threads; ++i) {
        try {
            workers_.emplace_back([this] {
                const MemoryActivity activity("listing folders for the index");
                Work();
            });
        } catch (const std::system_error&) {
            if (workers_.empty()) throw;
            break;
        }
    }
}

FolderTreeWalk::~FolderTreeWalk() {
    {
        // A reader that leaves early reaches nothing more: the rest is listed regardless.
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_)
        w.join();
}

std::vector<UnreadFolder> FolderTreeWalk::UnreadFolders() {
    std::lock_guard lock(mutex_);
    return unread_;
}

bool FolderTreeWalk::Over() {
    std::lock_guard lock(mutex_);
    return pending_.empty() && wanted_ == nullptr && busy_ == 0;
}

void FolderTreeWalk::WaitListed(const PathTreeFolder& folder) {
    std::unique_lock lock(mutex_);
    if (!folder.listed && leadLimit_ > 0 && wanted_ != &folder) {
        // Not yet taken: it goes to the front of the line, past the lead limit (the reader
        // would otherwise wait for workers that wait for the reader). It is usually the next
        // folder on the stack, so the search from its end is short.
        const auto it = std::find(pending_.rbegin(), pending_.rend(), &folder);
        if (it != pending_.rend()) {
            if (wanted_ != nullptr) pending_.push_back(wanted_);
            wanted_ = *it;
            pending_.erase(std::next(it).base());
            wake_.notify_one();
        }
    }
    listed_.wait(lock, [&] { return folder.listed; });
    const bool wasHeld = lead_ >= leadLimit_;
    lead_ -= static_cast<int64_t>(folder.folders.size() + folder.files.size());
    if (leadLimit_ > 0 && wasHeld && lead_ < leadLimit_) wake_.notify_all();
}

int64_t FolderTreeWalk::LeadEntries() {
    std::lock_guard lock(mutex_);
    return lead_;
}

int64_t FolderTreeWalk::PeakLeadEntries() {
    std::lock_guard lock(mutex_);
    return peakLead_;
}

void FolderTreeWalk::WaitPaused() {
    std::unique_lock lock(mutex_);
    listed_.wait(lock, [this] { return busy_ == 0 && !MayTake(); });
}

// Called with the lock held.
bool FolderTreeWalk::MayTake() const {
    if (wanted_ != nullptr) return true;
    if (pending_.empty()) return false;
    return leadLimit_ <= 0 || lead_ < leadLimit_ || closing_ || stop_.stop_requested();
}

// The workers share one stack of folders still to list; the lock is taken once per folder,
// never per entry.
void FolderTreeWalk::Work() {
    std::vector<ListedEntry> listing;
    std::vector<PathTreeFolder*> found;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] {
            return MayTake() || (pending_.empty() && wanted_ == nullptr && busy_ == 0);
        });
        if (!MayTake()) return;  // nothing left and nobody can add more
        PathTreeFolder* node = wanted_;
        if (node != nullptr) {
            wanted_ = nullptr;
        } else {
            node = pending_.back();
            pending_.pop_back();
        }
        ++busy_;
        lock.unlock();
        found.clear();
        ListOne(*node, listing, found);
        lock.lock();
        --busy_;
        node->listed = true;
        lead_ += static_cast<int64_t>(node->folders.size() + node->files.size());
        peakLead_ = std::max(peakLead_, lead_);
        pending_.insert(pending_.end(), found.begin(), found.end());
        listed_.notify_all();
        if (!found.empty() || busy_ == 0) wake_.notify_all();
    }
}

void FolderTreeWalk::ListOne(PathTreeFolder& node, std::vector<ListedEntry>& listing,
                             std::vector<PathTreeFolder*>& found) {
    if (stop_.stop_requested()) return;
    // A listing cut short still gives what it read: those entries are walked like any other,
    // and the folder is noted as not read in full (the rest of its entries are unknown).
    if (!ListFolder(node.path, starts_.contains(&node), listing)) {
        const int error = errno;
        node.unread = true;
        std::lock_guard lock(mutex_);
        unread_.push_back({node.path, error, !listing.empty()});
    }
    // Each list takes its entries in one block: grown an entry at a time, a large folder's
    // entries were moved several times into fresh memory.
    const auto folderCount = static_cast<size_t>(std::count_if(
        listing.begin(), listing.end(), [](const ListedEntry& e) { return e.isDirectory; }));
    node.folders.reserve(node.folders.size() + folderCount);
    node.files.reserve(node.files.size() + listing.size() - folderCount);
    std::vector<bool> entered;  // per folder entry
    entered.reserve(folderCount);
    for (ListedEntry& e : listing) {
        if (!e.isDirectory) {
            node.files.push_back(ToTreeEntry(std::move(e)));
            continue;
        }
        const std::string path = node.path + e.name;
        if (!skipped_.empty() && skipped_.contains(path)) continue;
        entered.push_back(e.statOk && e.device == device_ && !mountPoints_.contains(path));
        node.folders.push_back(ToTreeEntry(std::move(e)));
    }
    if (prepare_) prepare_(node);
    // A folder that is not entered gets no node: it stays an empty folder.
    for (size_t i = 0; i < node.folders.size(); ++i) {
        if (entered[i]) node.Child(node.folders[i].name).self = node.folders[i];
    }
    // The stack hands out the last folder first: push the names in descending order so that
    // the walk runs in the order the tree is read.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
        found.push_back(it->second.get());
}

}  // namespace tolvane
