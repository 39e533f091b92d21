#include "app/index/build/database_build.h"

#include <mimalloc.h>

#include <algorithm>

#include "app/core/file_info.h"
#include "app/index/build/folder_listing.h"
#include "app/index/build/tree_walk.h"
#include "app/index/table/file_record.h"
#include "app/index/table/file_table.h"
#include "platform/folder_stream.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

// Records made between two returns of freed memory once a walk is over: a return visits the
// allocator's abandoned segments, so it is not done per record.
constexpr int32_t kRecordsPerRelease = 16384;

// The slots an emptied table is given at its first record (a table with more grows as usual).
constexpr int64_t kBuildSlots = int64_t{1} << 20;

// The walk's part of making records, on its threads: the traits and the time of every entry of
// a listed folder, so that the build thread only stores them.
void PrepareEntries(PathTreeFolder& node) {
    const std::u16string folder16 = Utf8ToUtf16Lossless(node.path);
    std::u16string name16;
    std::u16string full16;
    for (const bool folders : {true, false}) {
        for (PathTreeEntry& e : folders ? node.folders : node.files) {
            name16 = Utf8ToUtf16Lossless(e.name);
            full16.assign(folder16).append(name16);
            e.traits = ComputeFileTraits(name16, folders, full16);
            e.time = RecordWriteTime(e.mtimeSeconds, e.mtimeNanoseconds, e.lookupOk);
            e.prepared = true;
        }
    }
}

// Whether the walk read the folder in full: its listing ended well and each entry it gave was
// looked up. A folder it did not gets a record marked unconfirmed (kUnconfirmedFolderSize), with
// its own time, as a catch-up leaves a folder it has not confirmed: each comparison with the disk
// lists it again (it may have become readable).
bool ReadInFull(const PathTreeFolder& node) {
    const auto failed = [](const PathTreeEntry& e) { return e.looked && !e.lookupOk; };
    return !node.unread && std::none_of(node.folders.begin(), node.folders.end(), failed) &&
           std::none_of(node.files.begin(), node.files.end(), failed);
}

}  // namespace

FileTableRecordSink::FileTableRecordSink(LockedMemTable& table) : table_(table) {}

int32_t FileTableRecordSink::InsertRecord(const IndexRecord& r) {
    FileRecordValues values;
    std::u16string name16;  // what values.name views, for a record without a name of its own
    if (r.traits != nullptr) {
        values = MakeFileRecord(*r.traits, true, r.parentId, r.size, r.time, r.pathMask);
    } else {
        name16 = Utf8ToUtf16Lossless(r.name);
        values = ComputeFileRecord(1, name16, r.parentId, r.isDirectory ? 1 : 0, r.size, r.time,
                                   Utf8ToUtf16Lossless(r.fullPath));
    }
    values.nameUtf8 = r.name;
    TableWriteHold hold(table_.Lock());
    MemTable& table = table_.Table();
    // An emptied table takes room for the records of a whole disk at once: growing its columns
    // step by step remaps them, which stops every processor the walk's threads run on.
    if (table.SlotCount() == 0) table.ReserveRecords(kBuildSlots);
    int32_t id = table.NewRecordId();  // marks the table changed
    if (StoreFileRecord(table, id, values) == 0) {
        table.DeleteRecord(id);
        id = -1;
    }
    return id;
}

IndexBuildContext::IndexBuildContext(IndexBuildOptions options)
    : options_(std::move(options)), reader_(std::move(options_.device)) {
    reader_.SetEntryHandler([this](std::u16string_view directoryPath, std::u16string_view name,
                                   uint32_t attributes, uint64_t fileReference,
                                   uint64_t parentReference, const VolumeEntryStat* stat) {
        return OnVolumeEntry(directoryPath, name, attributes, fileReference, parentReference, stat);
    });
}

IndexBuildContext::~IndexBuildContext() {
    reader_.SetEntryHandler(nullptr);
}

void IndexBuildContext::IndexDrive(std::u16string_view root) {
    if (sink_ == nullptr || root.empty()) return;
    const std::u16string rootName = RootName(root);
    const std::string rootUtf8 = Utf16ToUtf8(rootName);
    rootText_ = rootUtf8;
    if (rootText_.back() != '/') rootText_ += '/';
    tree_ = std::make_unique<PathTreeFolder>();
    tree_->path = rootText_;

    // A table read that yields nothing at all (the very first read failed) says nothing about
    // the root's contents, so the root is walked rather than left out of the index.
    const bool enumerated = options_.isAdministrator && reader_.EnumerateUsnVolume(rootUtf8) == 1 &&
                            tree_->HasEntries();
    if (enumerated) {
        InsertTree(rootUtf8, false, false);
    } else {
        // Records are made while the walk goes on: each folder is read once it is complete.
        tree_ = std::make_unique<PathTreeFolder>();
        FolderTreeWalk walk(rootUtf8, *tree_, WalkOptions(rootName));
        walk_ = &walk;
        InsertWalked(walk, rootUtf8);
        walk_ = nullptr;
        for (UnreadFolder& folder : walk.UnreadFolders())
            unread_.push_back(std::move(folder));
    }
    tree_.reset();
    folderCache_.clear();
    lastFolder_ = nullptr;
    lastFolderPath_.clear();
    rootText_.clear();
    ReleaseFreedMemory();
}

TreeWalkOptions IndexBuildContext::WalkOptions(std::u16string_view rootName) const {
    TreeWalkOptions options = RootWalkOptions(rootName, roots_, options_.mountPoints);
    options.threads = options_.walkThreads;
    options.prepare = &PrepareEntries;
    options.stop = options_.stop;
    options.leadEntries = options_.walkLeadEntries;
    return options;
}

void IndexBuildContext::IndexFolders(const std::vector<std::u16string>& folders) {
    if (sink_ == nullptr) return;
    // The folders by the file system they lie on (one walk enters one); those that cannot be
    // looked up go with the first, whose walk finds them so.
    std::vector<std::pair<dev_t, std::vector<std::string>>> groups;
    for (const std::u16string& folder : folders) {
        if (folder.empty()) continue;
        std::string path = Utf16ToUtf8(RootName(folder));
        ListedEntry entry;
        const dev_t device = LookUpEntry(path, entry) ? entry.device : 0;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == device; });
        if (group == groups.end()) group = groups.emplace(groups.end(), device, std::vector<std::string>{});
        group->second.push_back(std::move(path));
    }
    // Every root is skipped by the walk, as another root is by the walk of a root.
    const TreeWalkOptions options = WalkOptions(u"");
    for (const auto& [device, paths] : groups) {
        std::vector<std::unique_ptr<PathTreeFolder>> trees;
        std::vector<FolderTreeWalk::Start> starts;
        for (const std::string& path : paths) {
            trees.push_back(std::make_unique<PathTreeFolder>());
            starts.push_back({path, trees.back().get()});
        }
        FolderTreeWalk walk(std::move(starts), options);
        walk_ = &walk;
        for (size_t i = 0; i < paths.size(); ++i) {
            tree_ = std::move(trees[i]);
            InsertWalked(walk, paths[i]);
            tree_.reset();
        }
        walk_ = nullptr;
        for (UnreadFolder& folder : walk.UnreadFolders())
            unread_.push_back(std::move(folder));
    }
    ReleaseFreedMemory();
}

void IndexBuildContext::NoteRecordMade() {
    if (walk_ == nullptr || ++recordsSinceRelease_ < kRecordsPerRelease) return;
    recordsSinceRelease_ = 0;
    // While the walk goes on its threads reuse what the records' making frees; once they have
    // ended, that memory lies in their abandoned pages until it is collected.
    if (walk_->Over()) ReleaseFreedMemory();
}

void IndexBuildContext::ReleaseFreedMemory() {
    if (options_.releaseFreedMemory)
        options_.releaseFreedMemory();
    else
        mi_collect(true);
}

void IndexBuildContext::InsertWalked(FolderTreeWalk& walk, const std::string& rootUtf8) {
    walk.WaitListed(*tree_);
    // A root that was listed and found empty still gets its record: what is made in it later
    // needs its folder. So does one that is there but could not be listed (in full): its
    // record, marked unconfirmed, is what has the next comparison with the disk read it again.
    // Only a root that is not there as a folder gets none.
    const std::vector<UnreadFolder> unread = walk.UnreadFolders();
    const auto failure = std::find_if(unread.begin(), unread.end(),
                                      [&](const UnreadFolder& f) { return f.path == tree_->path; });
    const bool rootThere = failure == unread.end() || !FolderIsGone(failure->error);
    InsertTree(rootUtf8, rootThere && !options_.stop.stop_requested(), !ReadInFull(*tree_));
}

void IndexBuildContext::InsertTree(const std::string& rootUtf8, bool evenEmpty, bool rootUnread) {
    // A root that gave nothing leaves no record behind, unless it was read and found empty.
    if (!tree_->HasEntries() && !evenEmpty) return;
    const PathTreeFolder none;
    int32_t mask = 0;
    const int32_t id = Insert(none, rootUtf8, PathTreeEntry{}, -1, 0, true, mask, rootUnread);
    InsertPathTree(id, mask, *tree_);
}

int32_t IndexBuildContext::OnVolumeEntry(std::u16string_view directoryPath,
                                         std::u16string_view name, uint32_t attributes, uint64_t,
                                         uint64_t, const VolumeEntryStat* stat) {
    AddPathToTree(directoryPath, name, (attributes & kFileAttributeDirectory) != 0 ? 1 : 0, stat);
    return 0;
}

void IndexBuildContext::AddPathToTree(std::u16string_view folderPath, std::u16string_view name,
                                      int32_t isDirectory, const VolumeEntryStat* stat) {
    if (!tree_) return;
    // Names come from a volume's own records: one that could not name an entry of a folder
    // ("", ".", "..", or holding "/" or NUL) would make a record whose path leads elsewhere.
    const auto unusable = [](std::string_view n) {
        return n.empty() || n == "." || n == ".." || n.find('\0') != std::string_view::npos;
    };
    PathTreeEntry entry;
    entry.name = Utf16ToUtf8(name);
    if (unusable(entry.name) || entry.name.find('/') != std::string::npos) return;
    // The entries of one folder mostly arrive one after another: the last folder is kept.
    PathTreeFolder* node = folderPath == lastFolderPath_ ? lastFolder_ : nullptr;
    if (node == nullptr) {
        const std::string folder = Utf16ToUtf8(folderPath);
        std::string_view rest = folder;
        if (rest.starts_with(rootText_)) {
            rest.remove_prefix(rootText_.size());
        } else if (rest.size() + 1 == rootText_.size() && rootText_.starts_with(rest)) {
            rest = {};  // the root given without its final "/"
        } else {
            return;
        }
        // Entries arrive in no particular order; the folders already reached are remembered by
        // path so that each entry costs one lookup rather than one per path segment.
        const auto known = folderCache_.find(rest);
        node = known != folderCache_.end() ? known->second : nullptr;
        if (node == nullptr) {
            node = tree_.get();
            for (std::string_view left = rest; !left.empty();) {
                const size_t slash = left.find('/');
                const std::string_view segment = left.substr(0, slash);
                if (!segment.empty()) {
                    if (unusable(segment)) return;
                    node = &node->Child(segment);
                }
                left.remove_prefix(slash == std::string_view::npos ? left.size() : slash + 1);
            }
            folderCache_.emplace(std::string(rest), node);
        }
        lastFolderPath_ = folderPath;
        lastFolder_ = node;
    }
    if (stat != nullptr) {
        entry.looked = entry.lookupOk = true;
        entry.size = stat->size;
        entry.mtimeSeconds = stat->mtimeSeconds;
        entry.mtimeNanoseconds = stat->mtimeNanoseconds;
        // A folder's record is made from its node when it has entries, so the node keeps the
        // folder's own time (its path is made the same way a later entry inside would make it).
        if (isDirectory != 0) node->Child(entry.name).self = entry;
    }
    (isDirectory != 0 ? node->folders : node->files).push_back(std::move(entry));
}

void IndexBuildContext::InsertPathTree(int32_t parentId, int32_t parentMask,
                                       PathTreeFolder& node) {
    for (const auto& [name, child] : node.children) {
        if (walk_ != nullptr) walk_->WaitListed(*child);
        if (!child->HasEntries()) continue;
        int32_t mask = 0;
        const int32_t id =
            Insert(node, name, child->self, parentId, parentMask, true, mask, !ReadInFull(*child));
        InsertPathTree(id, mask, *child);
    }
    InsertPathList(node, parentId, parentMask, true);
    InsertPathList(node, parentId, parentMask, false);
    // Every folder below this one is listed and made into records: the subtree goes now rather
    // than with the whole tree, so that the walk's next folders reuse its memory instead of
    // taking fresh pages, and the tree never holds much more than the folders still to make.
    // (This node's own lists stay until its parent is done: the parent's folder list asks
    // whether it has entries.)
    node.children.clear();
}

void IndexBuildContext::InsertPathList(const PathTreeFolder& node, int32_t parentId,
                                       int32_t parentMask, bool folders) {
    const auto& list = folders ? node.folders : node.files;
    int32_t mask = 0;
    for (const PathTreeEntry& entry : list) {
        if (folders) {
            // A folder with entries was already made from its child node.
            const auto it = node.children.find(entry.name);
            if (it != node.children.end() && it->second->HasEntries()) continue;
            const bool unread = it != node.children.end() && it->second->unread;
            Insert(node, entry.name, entry, parentId, parentMask, true, mask, unread);
            continue;
        }
        Insert(node, entry.name, entry, parentId, parentMask, false, mask);
    }
}

int32_t IndexBuildContext::Insert(const PathTreeFolder& holder, std::string_view name,
                                  const PathTreeEntry& lookup, int32_t parentId, int32_t parentMask,
                                  bool isDirectory, int32_t& pathMask, bool unconfirmed) {
    pathBuffer_.assign(holder.path).append(name);
    IndexRecord record;
    record.name = name;
    record.parentId = parentId;
    record.isDirectory = isDirectory;
    record.fullPath = pathBuffer_;
    FileRecordTraits traits;
    bool ok = lookup.lookupOk;
    int64_t size = lookup.size;
    if (lookup.prepared) {
        traits = lookup.traits;
        record.time = lookup.time;
    } else {
        // Entries from a master file table come without a lookup; they are looked up here.
        int64_t seconds = lookup.mtimeSeconds;
        int32_t nanoseconds = lookup.mtimeNanoseconds;
        if (!lookup.looked) {
            ListedEntry found;
            ok = LookUpEntry(pathBuffer_, found);
            size = found.size;
            seconds = found.mtimeSeconds;
            nanoseconds = found.mtimeNanoseconds;
        }
        record.time = RecordWriteTime(seconds, nanoseconds, ok);
        traits = ComputeFileTraits(Utf8ToUtf16Lossless(name), isDirectory,
                                   Utf8ToUtf16Lossless(pathBuffer_));
    }
    if (isDirectory) {
        // One whose own lookup failed has time 0, which marks it as well.
        record.size = unconfirmed && ok ? kUnconfirmedFolderSize : kFolderSize;
    } else {
        record.size = ok ? size : 0;
    }
    pathMask = JoinPathMask(parentMask, traits.nameMask);
    record.traits = &traits;
    record.pathMask = pathMask;
    const int32_t id = sink_->InsertRecord(record);
    NoteRecordMade();
    return id;
}

}  // namespace tolvane
