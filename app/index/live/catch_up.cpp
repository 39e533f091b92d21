#include "app/index/live/catch_up.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/core/index_roots.h"
#include "app/index/build/folder_listing.h"
#include "app/index/build/tree_walk.h"
#include "app/index/live/directory_watcher.h"
#include "app/index/live/name_folding.h"
#include "app/index/table/file_record.h"
#include "app/index/table/file_table.h"
#include "platform/file_system_kind.h"
#include "platform/folder_stream.h"
#include "platform/long_path.h"
#include "platform/out_of_memory.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

// What the comparison needs of one record, copied from the table: its size (a file) and time as
// codes of the snapshot's NarrowCells. A folder's size is never compared: its place holds where
// its group starts in Snapshot::groups instead.
struct Node {
    uint32_t value = 0;  // a file: its size code; a folder: its group's start
    uint32_t time = 0;
};

// The table as the comparison reads it: the records, each folder's parent and children, and the
// names. Read by several threads at once once taken. Free slots stay empty nodes, which no folder
// lists.
struct Snapshot {
    // A folder's group: its parent, the count of its runs of children, where their names start
    // in `names`, where its own name lies, then the runs, each the first id and the count of
    // consecutive ids (a build's walk gives most of a folder's children one after another). Only
    // folders keep a parent: a file's is the folder that lists it.
    static constexpr size_t kParent = 0, kRuns = 1, kChildNames = 2, kOwnName = 3, kHead = 4;

    std::vector<Node> nodes;
    std::vector<uint64_t> folders;  // a bit for each slot that holds a folder
    // A bit for each folder marked unconfirmed (kUnconfirmedFolderSize): listed whatever its time.
    std::vector<uint64_t> unconfirmed;
    std::vector<int32_t> groups;
    std::vector<int32_t> roots;  // folders without a parent, in id order
    // Zero-terminated, one after another: the roots' names, then each folder's children's names
    // in the order of its group. A record listed by no folder has none.
    std::vector<char> names;
    NarrowCells sizes;
    NarrowCells times;

    bool IsFolder(int32_t id) const {
        return ((folders[static_cast<size_t>(id) >> 6] >> (id & 63)) & 1) != 0;
    }
    // Whether the folder's records are not confirmed: its mark, or time 0 (FolderUnconfirmed).
    bool Unconfirmed(int32_t id) const {
        return ((unconfirmed[static_cast<size_t>(id) >> 6] >> (id & 63)) & 1) != 0 ||
               Time(nodes[static_cast<size_t>(id)]) == 0;
    }
    int64_t Size(const Node& n) const {
        return static_cast<int64_t>(sizes.Bits(n.value, FieldTypeInt64));
    }
    double Time(const Node& n) const {
        return std::bit_cast<double>(times.Bits(n.time, FieldTypeDouble));
    }
    // Of a folder only.
    int32_t Parent(int32_t id) const { return Head(id, kParent); }
    // The runs of the folder's children, two values each.
    std::span<const int32_t> Runs(int32_t id) const {
        const size_t at = nodes[static_cast<size_t>(id)].value;
        return {groups.data() + at + kHead, 2 * static_cast<size_t>(groups[at + kRuns])};
    }
    size_t ChildCount(int32_t id) const {
        size_t count = 0;
        const std::span<const int32_t> runs = Runs(id);
        for (size_t run = 0; run < runs.size(); run += 2)
            count += static_cast<size_t>(runs[run + 1]);
        return count;
    }
    // Calls f(child, name) for each child of the folder, in id order.
    template <typename F>
    void ForEachChild(int32_t id, F&& f) const {
        const char* name = NameAt(Head(id, kChildNames));
        const std::span<const int32_t> runs = Runs(id);
        for (size_t run = 0; run < runs.size(); run += 2) {
            for (int32_t child = runs[run]; child != runs[run] + runs[run + 1]; ++child) {
                const char* here = name;
                name += std::strlen(name) + 1;
                f(child, here);
            }
        }
    }
    const char* OwnName(int32_t id) const { return NameAt(Head(id, kOwnName)); }

    // Takes the table if a root record has one of `rootNames` (UTF-8, as RootName gives them);
    // false, and nothing taken, when none has: there is nothing to compare.
    bool Take(const std::vector<std::string>& rootNames) {
        TableReadHold hold(FileTable.Lock());
        const FileColumns c = ViewFileColumns(FileTable.Table());
        const auto size = static_cast<size_t>(c.slotCount);
        const auto isFolder = [&c](int32_t id) { return c.IsLive(id) && c.Type(id) == kFolderType; };
        bool compared = false;
        for (int32_t id = 0; id < c.slotCount && !compared; ++id) {
            if (c.Parent(id) != -1 || !isFolder(id) || c.Name(id) == nullptr) continue;
            compared = std::find(rootNames.begin(), rootNames.end(), c.Name(id)) != rootNames.end();
        }
        if (!compared) return false;
        // The parent whose group lists the record: a folder of the table (a record whose parent
        // is anything else is out of every folder's reach, as a load's check keeps it).
        const auto listedBy = [&c, &isFolder](int32_t id) {
            const int32_t parent = c.Parent(id);
            return parent != id && isFolder(parent) ? parent : -1;
        };
        const auto nameLength = [&c](int32_t id) {
            const char* name = c.Name(id);
            return name != nullptr ? std::strlen(name) + 1 : 1;
        };
        nodes.assign(size, Node{});
        folders.assign((size + 63) / 64, 0);
        unconfirmed.assign((size + 63) / 64, 0);
        // The table's codes are taken as they are, with a copy of its side lists.
        if (c.sizes.narrow != nullptr) sizes = *c.sizes.narrow;
        if (c.times.narrow != nullptr) times = *c.times.narrow;
        const auto code = [](const NumberCells& cells, NarrowCells& into, int32_t id,
                             uint32_t& out) {
            if (cells.narrow != nullptr) {
                std::memcpy(&out, cells.cells + 4 * static_cast<size_t>(id), 4);
            } else if (!into.Store(out, cells.type, cells.Bits(id))) {
                throw std::bad_alloc();
            }
        };
        // Each folder's value counts its runs of children first.
        size_t nameBytes = 1;
        int32_t before = -1;  // the folder that lists the record before
        for (int32_t id = 0; id < c.slotCount; ++id) {
            if (!c.IsLive(id)) {
                before = -1;
                continue;
            }
            Node& n = nodes[static_cast<size_t>(id)];
            if (c.Type(id) == kFolderType) {
                folders[static_cast<size_t>(id) >> 6] |= uint64_t{1} << (id & 63);
                if (c.sizes.Int64(id) == kUnconfirmedFolderSize)
                    unconfirmed[static_cast<size_t>(id) >> 6] |= uint64_t{1} << (id & 63);
            } else {
                code(c.sizes, sizes, id, n.value);
            }
            code(c.times, times, id, n.time);
            const int32_t parent = listedBy(id);
            if (parent >= 0 && parent != before) ++nodes[static_cast<size_t>(parent)].value;
            before = parent;
            if (parent >= 0 || (c.Parent(id) == -1 && c.Type(id) == kFolderType))
                nameBytes += nameLength(id);
        }
        // Then where its group starts, the group holding its parent and no child yet.
        size_t end = 0;
        for (int32_t id = 0; id < c.slotCount; ++id) {
            if (!isFolder(id)) continue;
            Node& n = nodes[static_cast<size_t>(id)];
            const size_t runs = n.value;
            if (end + kHead + 2 * runs > INT32_MAX) throw std::bad_alloc();
            n.value = static_cast<uint32_t>(end);
            end += kHead + 2 * runs;
            if (c.Parent(id) == -1) roots.push_back(id);
        }
        groups.resize(end);
        for (int32_t id = 0; id < c.slotCount; ++id) {
            if (isFolder(id)) groups[nodes[static_cast<size_t>(id)].value + kParent] = c.Parent(id);
        }
        before = -1;
        for (int32_t id = 0; id < c.slotCount; ++id) {
            const int32_t parent = c.IsLive(id) ? listedBy(id) : -1;
            if (parent >= 0) {
                const size_t at = nodes[static_cast<size_t>(parent)].value;
                int32_t& runs = groups[at + kRuns];
                if (parent == before) {
                    ++groups[at + kHead + 2 * static_cast<size_t>(runs - 1) + 1];
                } else {
                    groups[at + kHead + 2 * static_cast<size_t>(runs)] = id;
                    groups[at + kHead + 2 * static_cast<size_t>(runs) + 1] = 1;
                    ++runs;
                }
            }
            before = parent;
        }
        // The names, in the order the comparison reads them.
        if (nameBytes > UINT32_MAX) throw std::bad_alloc();
        names.reserve(nameBytes);
        names.push_back('\0');
        const auto append = [&](int32_t id) {
            const auto at = static_cast<int32_t>(static_cast<uint32_t>(names.size()));
            if (const char* name = c.Name(id)) {
                names.insert(names.end(), name, name + std::strlen(name) + 1);
            } else {
                names.push_back('\0');
            }
            return at;
        };
        for (const int32_t root : roots)
            groups[nodes[static_cast<size_t>(root)].value + kOwnName] = append(root);
        for (int32_t id = 0; id < c.slotCount; ++id) {
            if (!isFolder(id)) continue;
            const size_t at = nodes[static_cast<size_t>(id)].value;
            groups[at + kChildNames] = static_cast<int32_t>(static_cast<uint32_t>(names.size()));
            const std::span<const int32_t> runs = Runs(id);
            for (size_t run = 0; run < runs.size(); run += 2) {
                for (int32_t child = runs[run]; child != runs[run] + runs[run + 1]; ++child) {
                    const int32_t nameAt = append(child);
                    if (IsFolder(child))
                        groups[nodes[static_cast<size_t>(child)].value + kOwnName] = nameAt;
                }
            }
        }
        return true;
    }

  private:
    int32_t Head(int32_t id, size_t field) const {
        return groups[nodes[static_cast<size_t>(id)].value + field];
    }
    const char* NameAt(int32_t at) const { return names.data() + static_cast<uint32_t>(at); }
};

// A lookup that failed so says the name is not there (any other cause says nothing of it).
bool NameIsGone(int error) {
    return error == ENOENT || error == ENOTDIR;
}

double DiskTime(const ListedEntry& e) {
    return RecordWriteTime(e.mtimeSeconds, e.mtimeNanoseconds, e.statOk);
}

int64_t DiskSize(const ListedEntry& e) {
    return e.isDirectory ? -1 : (e.statOk ? e.size : 0);
}

// A folder open for looking its entries up; closed at the end.
class FolderHandle {
  public:
    explicit FolderHandle(const std::string& path)
        : fd_(OpenAnyLength(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
    ~FolderHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    bool LookUp(const std::string& folderPath, const char* name, ListedEntry& out) const {
        return fd_ >= 0 ? LookUpEntryAt(fd_, name, out) : LookUpEntry(folderPath + name, out);
    }

  private:
    int fd_;
};

// The entries of a listing read to its end, by identity (device and inode) and by name with its
// letter case folded: whether a name the listing did not give is one of them spelled otherwise.
// An entry of several names (hard links) is not told by its identity: a name of it that a
// damaged folder block hid from the listing would be taken for another spelling of the one
// listed. The sets are made at the first question: most names a listing did not give are gone,
// which their lookup says without one.
class Spellings {
  public:
    explicit Spellings(const std::vector<ListedEntry>& listing) : listing_(listing) {}
    // `e`: a lookup of the name that found it in the folder open as `handle`.
    bool Holds(const ListedEntry& e, const FolderHandle& handle, const std::string& folderPath) {
        if (!filled_) {
            filled_ = true;
            for (const ListedEntry& listed : listing_) {
                names_.insert(FoldedName(listed.name));
                if (listed.statOk) entries_.insert({listed.device, listed.inode});
            }
        }
        const bool oneName = e.isDirectory || e.links == 1;
        return (oneName && entries_.contains({e.device, e.inode})) ||
               names_.contains(FoldedName(e.name)) || IgnoresCase(handle, folderPath);
    }

  private:
    // Whether the folder's file system finds a listed name spelled in other letter case (asked
    // once, of a listed name with an ASCII letter whose other spelling was not listed as well).
    // There, a name its lookup finds that the listing did not give is a listed entry spelled
    // otherwise, whichever letters its case changed in: the fold above knows only some scripts,
    // the file system's own fold (exFAT's table of capitals, say) many more.
    bool IgnoresCase(const FolderHandle& handle, const std::string& folderPath) {
        if (asked_) return ignoresCase_;
        asked_ = true;
        std::unordered_set<std::string_view> listed;
        for (const ListedEntry& e : listing_)
            listed.insert(e.name);
        int tries = 0;
        for (const ListedEntry& e : listing_) {
            const std::string other = OtherLetterCase(e.name);
            if (other == e.name || listed.contains(other)) continue;
            ListedEntry found;
            if (handle.LookUp(folderPath, other.c_str(), found)) return ignoresCase_ = true;
            if (NameIsGone(errno) || ++tries == 4) return false;
        }
        return false;
    }

    struct Hash {
        size_t operator()(const std::pair<dev_t, ino_t>& key) const {
            return std::hash<uint64_t>()(static_cast<uint64_t>(key.second) * 31 +
                                         static_cast<uint64_t>(key.first));
        }
    };
    const std::vector<ListedEntry>& listing_;
    std::unordered_set<std::u16string> names_;
    std::unordered_set<std::pair<dev_t, ino_t>, Hash> entries_;
    bool filled_ = false;
    bool asked_ = false;
    bool ignoresCase_ = false;
};

class CatchUp {
  public:
    CatchUp(const std::vector<std::u16string>& roots, const CatchUpHooks& hooks,
            const std::vector<int64_t>& matchedAt)
        : roots_(roots), hooks_(hooks), moments_(matchedAt) {}

    CatchUpResult Run() {
        std::vector<std::string> rootNames;
        for (const std::u16string& root : roots_)
            rootNames.push_back(Utf16ToUtf8(RootName(root)));
        if (snapshot_.Take(rootNames)) {
            mountPoints_ = MountPoints();
            for (size_t i = 0; i < roots_.size(); ++i) {
                matchedAt_ = i < moments_.size() ? moments_[i] : kNoMatchedMoment;
                rootCompared_ = false;
                if (!CompareRoot(RootName(roots_[i]))) return std::move(result_);
                if (rootCompared_) result_.rootsCompared.push_back(roots_[i]);
            }
        }
        result_.finished = true;
        return std::move(result_);
    }

  private:
    // A folder still to compare: its record, its path with a final "/", what the disk says of it.
    // `filesOnly`: the folder's names are known to be those of its records, and its files' sizes
    // and times are what is left to look up.
    struct Pending {
        int32_t id = -1;
        std::string path;
        ListedEntry disk;
        bool filesOnly = false;
    };

    // What the comparison of one folder found, handed on together once it is done: folders
    // touched and changes in the order they were found, folders still to compare, the counts.
    struct Batch {
        struct Item {
            int32_t action;  // 0: a touched folder
            bool isDirectory;
            std::string path;
            // A file modified: its record, and what its lookup gave.
            int32_t id = -1;
            int64_t size = 0;
            int64_t mtimeSeconds = 0;
            int32_t mtimeNanoseconds = 0;
            double time = 0;
        };
        std::vector<Item> items;
        std::vector<Pending> found;
        std::vector<int32_t> filesLeft;
        CatchUpResult counts;
    };

    bool CompareRoot(const std::u16string& rootName) {
        const std::string name = Utf16ToUtf8(rootName);
        int32_t rootId = -1;
        for (const int32_t id : snapshot_.roots) {
            if (snapshot_.OwnName(id) == name) {
                rootId = id;
                break;
            }
        }
        if (rootId == -1) return true;
        const TreeWalkOptions options = RootWalkOptions(rootName, roots_, mountPoints_);
        skipped_ = std::unordered_set<std::string>(options.skippedFolders.begin(),
                                                   options.skippedFolders.end());
        mounts_ = std::unordered_set<std::string>(options.mountPoints.begin(),
                                                  options.mountPoints.end());
        Pending root{rootId, name, {}};
        if (root.path.empty() || root.path.back() != '/') root.path += '/';
        // The root is looked up through a final link, as the build does.
        if (!LookUpEntry(root.path, root.disk)) {
            // A root that is there but could not be looked up keeps its records, unconfirmed.
            if (!FolderIsGone(errno)) {
                ReportUnreadFolder(root.path, errno);
                result_.unreadFolders.push_back(rootName);
            }
            return true;
        }
        device_ = root.disk.device;
        keepsChangeTime_ = KeepsChangeTime(root.path);
        pending_.clear();
        filesLeft_.clear();
        pending_.push_back(std::move(root));
        busy_ = 0;
        folders_ = 0;
        stopped_ = false;
        // The folders are compared on several threads, as a build walks them: each folder's
        // changes are handed on together, in their order.
        const int threads =
            static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        std::vector<std::thread> workers;
        for (int i = 1; i < threads; ++i) {
            try {
                workers.emplace_back([this] {
                    const MemoryActivity activity("catching up with the disk");
                    Work();
                });
            } catch (const std::system_error&) {
                break;  // the system refuses more threads: fewer compare, this one among them
            }
        }
        Work();
        for (std::thread& worker : workers)
            worker.join();
        rootCompared_ = !stopped_;
        return !stopped_;
    }

    // Takes folders from the shared stack until none is left and nobody can add more. The file
    // lookups of unchanged folders wait until no folder is left to compare, so that every name
    // is right before the sizes and times of those files are looked up.
    void Work() {
        Batch batch;
        std::unique_lock lock(lock_);
        for (;;) {
            wake_.wait(lock, [this] {
                return stopped_ || !pending_.empty() || (!filesLeft_.empty() && folders_ == 0) ||
                       busy_ == 0;
            });
            if (stopped_ || (pending_.empty() && filesLeft_.empty())) return;
            if (hooks_.stopRequested && hooks_.stopRequested()) {
                stopped_ = true;
                wake_.notify_all();
                return;
            }
            Pending folder;
            if (!pending_.empty()) {
                folder = std::move(pending_.back());
                pending_.pop_back();
            } else {
                folder.id = filesLeft_.back();
                folder.filesOnly = true;
                filesLeft_.pop_back();
            }
            ++busy_;
            if (!folder.filesOnly) ++folders_;
            lock.unlock();
            if (folder.filesOnly) folder.path = FolderPath(folder.id);
            batch.items.clear();
            batch.found.clear();
            batch.filesLeft.clear();
            batch.counts = {};
            if (folder.filesOnly) {
                CompareFiles(folder, batch);
            } else {
                CompareFolder(folder, batch);
            }
            lock.lock();
            --busy_;
            if (!folder.filesOnly) --folders_;
            HandOn(batch);
            filesLeft_.insert(filesLeft_.end(), batch.filesLeft.begin(), batch.filesLeft.end());
            for (Pending& p : batch.found)
                pending_.push_back(std::move(p));
            if (!batch.found.empty() || folders_ == 0) wake_.notify_all();
        }
    }

    // Under lock_: hands a folder's findings on.
    void HandOn(const Batch& batch) {
        bool filesHanded = false;
        for (const Batch::Item& item : batch.items) {
            if (item.id >= 0 && hooks_.modifyFiles) {
                if (!filesHanded) HandModifiedFiles(batch);
                filesHanded = true;
                continue;
            }
            const std::u16string path = Utf8ToUtf16Lossless(item.path);
            if (item.action == 0) {
                if (hooks_.touched) hooks_.touched(path);
            } else {
                hooks_.apply(item.action, item.isDirectory, path);
            }
        }
        const CatchUpResult& c = batch.counts;
        result_.added += c.added;
        result_.removed += c.removed;
        result_.modified += c.modified;
        result_.foldersListed += c.foldersListed;
        result_.foldersSkipped += c.foldersSkipped;
        result_.rootTimes.insert(result_.rootTimes.end(), c.rootTimes.begin(), c.rootTimes.end());
        result_.unreadFolders.insert(result_.unreadFolders.end(), c.unreadFolders.begin(),
                                     c.unreadFolders.end());
    }

    // Under lock_: the files of the batch's folder (a batch compares one) whose size or time
    // changed, as one change, where the first of them lies among its changes.
    void HandModifiedFiles(const Batch& batch) {
        std::string folder;
        std::vector<ModifiedFile> files;
        for (const Batch::Item& item : batch.items) {
            if (item.id < 0) continue;
            const size_t slash = item.path.rfind('/');
            if (files.empty()) folder = item.path.substr(0, slash == 0 ? 1 : slash);
            files.push_back({item.id, item.path.substr(slash + 1), item.size, item.mtimeSeconds,
                             item.mtimeNanoseconds, item.time});
        }
        hooks_.modifyFiles(Utf8ToUtf16Lossless(folder), files);
    }

    // Whether the build enters this folder (one found on the disk at `path`, no final "/").
    bool Enters(const std::string& path, const ListedEntry& e) const {
        return e.statOk && e.device == device_ && !mounts_.contains(path);
    }

    static void Hand(Batch& b, int32_t action, bool isDirectory, const std::string& path) {
        b.items.push_back({action, isDirectory, path});
    }

    static void Touched(Batch& b, const std::string& path) { b.items.push_back({0, true, path}); }

    static void Removed(Batch& b, const std::string& path, bool isDirectory) {
        ++b.counts.removed;
        Hand(b, kWatchRemoved, isDirectory, path);
    }

    // A new entry. A folder the build would enter goes with everything below it, which the
    // change's application reads as a build reads a root (the folders it cannot read in full
    // get their records unconfirmed there).
    void Added(Batch& b, const std::string& path, const ListedEntry& e) {
        ++b.counts.added;
        if (e.isDirectory && Enters(path, e)) {
            Touched(b, path);
            Hand(b, kWatchAddedTree, true, path);
            return;
        }
        Hand(b, kWatchAdded, e.isDirectory, path);
    }

    // A record whose entry is on the disk at `path`.
    void Compare(Batch& b, int32_t id, const std::string& path, const ListedEntry& e) {
        const Node& n = snapshot_.nodes[static_cast<size_t>(id)];
        const bool isFolder = snapshot_.IsFolder(id);
        if (isFolder != e.isDirectory) {
            Removed(b, path, isFolder);
            Added(b, path, e);
            return;
        }
        if (!e.isDirectory) {
            if (snapshot_.Size(n) != DiskSize(e) || snapshot_.Time(n) != DiskTime(e)) {
                ++b.counts.modified;
                b.items.push_back({kWatchModified, false, path, id, DiskSize(e), e.mtimeSeconds,
                                   e.mtimeNanoseconds, DiskTime(e)});
            }
            return;
        }
        if (Enters(path, e)) {
            b.found.push_back({id, path + '/', e});
            return;
        }
        // A folder the build does not enter (a file system mounted over it, a nested btrfs
        // subvolume) holds no records: what was indexed there before is hidden or another's.
        snapshot_.ForEachChild(id, [&](int32_t child, const char* name) {
            Removed(b, path + '/' + name, snapshot_.IsFolder(child));
        });
        if (snapshot_.Time(n) != DiskTime(e) || snapshot_.Unconfirmed(id)) {
            ++b.counts.modified;
            Hand(b, kWatchListed, true, path);
        }
    }

    // What looking up an unchanged folder's children found.
    enum class Lookup {
        kDone,          // every child of the kind asked for
        kOthersLeft,    // those, and children of the other kind were passed over
        kContradicted,  // a child that is not there (nothing handed on)
    };

    // Whether the folder's status changed since the index last matched the disk: its entries may
    // have changed behind a time set back (a restore, a copy that keeps times) or one that reads
    // the same in local time (the hour the clocks go back). Decided in UTC seconds; a status
    // change in the second of that moment counts, as the kernel stamps changes with a clock that
    // may lag the one read for the moment. Where the ctime is no change time, any folder may
    // have changed.
    bool ChangedSinceMatched(const ListedEntry& e) const {
        return !keepsChangeTime_ || (e.statOk && e.ctimeSeconds >= matchedAt_);
    }

    // Looks up the children of an unchanged folder, its folders or its files, and compares each
    // with its record. The path of a child is made only when it changed. A child that is not
    // there contradicts the folder's unchanged time: the index is wrong about this folder (a
    // damaged database that still loaded, or a change within the time's last digit), and other
    // entries may be missing from it, so the folder is to be listed in full.
    Lookup LookUpChildren(const Pending& folder, bool folders, Batch& b) {
        const size_t items = b.items.size();
        const size_t found = b.found.size();
        const int64_t added = b.counts.added;
        const int64_t removed = b.counts.removed;
        const int64_t modified = b.counts.modified;
        const FolderHandle handle(folder.path);
        ListedEntry e;
        Lookup result = Lookup::kDone;
        snapshot_.ForEachChild(folder.id, [&](int32_t child, const char* name) {
            if (result == Lookup::kContradicted) return;
            const Node& n = snapshot_.nodes[static_cast<size_t>(child)];
            const bool isFolder = snapshot_.IsFolder(child);
            if (isFolder != folders) {
                result = Lookup::kOthersLeft;
                return;
            }
            if (!handle.LookUp(folder.path, name, e)) {
                result = Lookup::kContradicted;
            } else if (isFolder || e.isDirectory || snapshot_.Size(n) != DiskSize(e) ||
                       snapshot_.Time(n) != DiskTime(e)) {
                Compare(b, child, folder.path + name, e);
            }
        });
        if (result == Lookup::kContradicted) {
            b.items.resize(items);
            b.found.resize(found);
            b.counts.added = added;
            b.counts.removed = removed;
            b.counts.modified = modified;
        }
        return result;
    }

    // The path of a folder of the snapshot, with a final "/", spelled by its records' names up
    // to its root's (a mount path).
    std::string FolderPath(int32_t id) const {
        std::vector<const char*> names;
        for (int32_t at = id; at >= 0 && static_cast<size_t>(at) < snapshot_.nodes.size() &&
                              snapshot_.IsFolder(at) && names.size() <= snapshot_.nodes.size();
             at = snapshot_.Parent(at)) {
            names.push_back(snapshot_.OwnName(at));
        }
        std::string path;
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            path += *name;
            if (path.empty() || path.back() != '/') path += '/';
        }
        return path;
    }

    void CompareFiles(const Pending& folder, Batch& b) {
        if (LookUpChildren(folder, false, b) == Lookup::kContradicted)
            CompareListing(folder, true, b);
    }

    void CompareFolder(const Pending& folder, Batch& b) {
        const Node& self = snapshot_.nodes[static_cast<size_t>(folder.id)];
        if (snapshot_.Time(self) == DiskTime(folder.disk) && !ChangedSinceMatched(folder.disk) &&
            !snapshot_.Unconfirmed(folder.id)) {
            // Its entries are the same names: only each one's own values may have changed. Its
            // folders are looked up now, its files once every folder has been compared.
            const Lookup lookup = LookUpChildren(folder, true, b);
            if (lookup != Lookup::kContradicted) {
                ++b.counts.foldersSkipped;
                if (lookup == Lookup::kOthersLeft) b.filesLeft.push_back(folder.id);
                return;
            }
        }
        CompareListing(folder, false, b);
    }

    // Lists the folder and compares its entries with its children by name: all of them, or its
    // files alone (`filesOnly`) once its folders were looked up.
    void CompareListing(const Pending& folder, bool filesOnly, Batch& b) {
        const bool isRoot = snapshot_.Parent(folder.id) == -1;
        ++b.counts.foldersListed;
        std::string path = folder.path;
        if (!isRoot) {
            path.pop_back();
            Touched(b, path);
        }
        const size_t handed = b.items.size();
        std::vector<ListedEntry> listing;
        // The root is listed through a final link, as the build does; nothing else is. A listing
        // refused or cut short by an error gives what it read: the index keeps what it knew of
        // the rest, and the folder is left unconfirmed, to be read again by the next comparison.
        const bool listedWhole = ListFolder(folder.path, isRoot, listing);
        bool confirmed = listedWhole;
        if (!confirmed && listing.empty() && FolderIsGone(errno)) {
            if (!isRoot) b.counts.unreadFolders.push_back(Utf8ToUtf16Lossless(path));
            return;  // gone meanwhile: its removal is its parent's to see
        }
        std::unordered_map<std::string_view, int32_t> known;
        known.reserve(snapshot_.ChildCount(folder.id));
        snapshot_.ForEachChild(folder.id,
                               [&](int32_t child, const char* name) { known.emplace(name, child); });
        std::vector<const ListedEntry*> fresh;
        for (const ListedEntry& e : listing) {
            const std::string entryPath = folder.path + e.name;
            if (e.isDirectory && skipped_.contains(entryPath)) continue;
            // Gone between the listing and its lookup: as if not listed.
            if (!e.statOk && NameIsGone(e.lookupError)) continue;
            const auto it = known.find(e.name);
            if (it == known.end()) {
                // One that could not be looked up is added as a build adds it, its size and
                // time unknown: the folder is not confirmed.
                fresh.push_back(&e);
                if (!e.statOk) confirmed = false;
                continue;
            }
            const int32_t id = it->second;
            known.erase(it);
            // The folders were looked up already.
            if (filesOnly && snapshot_.IsFolder(id)) continue;
            // Listed, but not looked up: its record stays as it is.
            if (!e.statOk) {
                confirmed = false;
                continue;
            }
            Compare(b, id, entryPath, e);
        }
        // A known name the listing did not give is gone only when its lookup says so; a listing
        // cut short, or a damaged folder block the file system passed over, hides entries that
        // are still there. Removals first: a name may come back as another kind of entry.
        // A name found by its lookup that is an entry listed under another spelling (a file
        // system that ignores letter case, after "Foo" was renamed "foo") is gone all the same,
        // but only a listing read to its end can say that no entry of its own is missing.
        std::vector<std::pair<int32_t, ListedEntry>> hidden;
        if (!known.empty()) {
            const std::vector<ListedEntry> none;
            Spellings spellings(listedWhole ? listing : none);
            const FolderHandle handle(folder.path);
            for (const auto& [name, id] : known) {
                if (filesOnly && snapshot_.IsFolder(id)) continue;
                ListedEntry e;
                e.name = name;
                if (handle.LookUp(folder.path, e.name.c_str(), e)) {
                    if (spellings.Holds(e, handle, folder.path)) {
                        Removed(b, folder.path + e.name, snapshot_.IsFolder(id));
                        continue;
                    }
                    hidden.emplace_back(id, std::move(e));
                } else if (NameIsGone(errno)) {
                    Removed(b, folder.path + e.name, snapshot_.IsFolder(id));
                } else {
                    ReportUnreadFolder(path, errno);
                    confirmed = false;
                }
            }
        }
        for (const auto& [id, e] : hidden) {
            confirmed = false;
            Compare(b, id, folder.path + e.name, e);
        }
        for (const ListedEntry* e : fresh)
            Added(b, folder.path + e->name, *e);
        // The folder's own time goes last, with its mark: confirmed when its entries are known,
        // else unconfirmed (a root's was confirmed, when its files alone were listed).
        const double time = snapshot_.Time(snapshot_.nodes[static_cast<size_t>(folder.id)]);
        if (!confirmed) {
            b.counts.unreadFolders.push_back(
                Utf8ToUtf16Lossless(isRoot ? std::string(snapshot_.OwnName(folder.id)) : path));
        }
        if (isRoot) {
            if (filesOnly) return;
            b.counts.rootTimes.push_back(
                {folder.id, snapshot_.OwnName(folder.id), DiskTime(folder.disk), confirmed});
            return;
        }
        // One read again for its status change alone, found as its records hold it, is left as
        // it is: nothing changed. So is one still unconfirmed whose time is the disk's.
        if (b.items.size() == handed && time == DiskTime(folder.disk) &&
            snapshot_.Unconfirmed(folder.id) == !confirmed)
            return;
        ++b.counts.modified;
        Hand(b, confirmed ? kWatchListed : kWatchModified, true, path);
    }

    const std::vector<std::u16string>& roots_;
    const CatchUpHooks& hooks_;
    const std::vector<int64_t>& moments_;
    // Of the root being compared, set up before its workers start, then only read.
    int64_t matchedAt_ = kNoMatchedMoment;
    bool keepsChangeTime_ = true;
    bool rootCompared_ = false;
    Snapshot snapshot_;
    std::vector<std::string> mountPoints_;
    // Set up for each root before its workers start, then only read.
    std::unordered_set<std::string> skipped_;
    std::unordered_set<std::string> mounts_;
    dev_t device_ = 0;
    std::mutex lock_;  // guards what follows, and the calls of the hooks
    std::condition_variable wake_;
    std::vector<Pending> pending_;
    // Unchanged folders whose files are still to look up: their records only, as there may be
    // one for every folder of the disk (their paths come from the snapshot when taken).
    std::vector<int32_t> filesLeft_;
    int busy_ = 0;     // entries being compared
    int folders_ = 0;  // of which folders (not file lookups)
    bool stopped_ = false;
    CatchUpResult result_;
};

struct PairHash {
    size_t operator()(const std::pair<int32_t, std::string_view>& key) const {
        return std::hash<std::string_view>()(key.second) * 31 + static_cast<size_t>(key.first);
    }
};

}  // namespace

std::vector<FolderRecordAt> FindFolderRecords(const MemTable& table,
                                              const std::vector<std::u16string>& paths) {
    std::vector<FolderRecordAt> found;
    if (paths.empty()) return found;
    const FileColumns c = ViewFileColumns(table);
    // Every folder record by its parent and name; roots by their full path.
    std::unordered_map<std::pair<int32_t, std::string_view>, int32_t, PairHash> folders;
    for (int32_t id = 0; id < c.slotCount; ++id) {
        if (c.IsLive(id) && c.Type(id) == kFolderType && c.Name(id) != nullptr)
            folders.emplace(std::make_pair(c.Parent(id), std::string_view(c.Name(id))), id);
    }
    std::vector<std::string> rootNames;
    for (const auto& [key, id] : folders) {
        if (key.first == -1) rootNames.emplace_back(key.second);
    }
    for (const std::u16string& path16 : paths) {
        const std::string path = Utf16ToUtf8(path16);
        // The longest root the path lies in, then one name at a time.
        const std::string* root = nullptr;
        for (const std::string& name : rootNames) {
            const bool inside = path.compare(0, name.size(), name) == 0 &&
                                (path.size() == name.size() || name == "/" || path[name.size()] == '/');
            if (inside && (root == nullptr || name.size() > root->size())) root = &name;
        }
        if (root == nullptr) continue;
        auto at = folders.find({-1, *root});
        size_t pos = root->size();
        while (at != folders.end() && pos < path.size()) {
            if (path[pos] == '/') ++pos;
            const size_t end = std::min(path.find('/', pos), path.size());
            at = folders.find({at->second, std::string_view(path).substr(pos, end - pos)});
            pos = end;
        }
        if (at != folders.end())
            found.push_back({at->second, at->first.first, std::string(at->first.second)});
    }
    return found;
}

void MarkFoldersUnconfirmed(MemTable& table, const std::vector<FolderRecordAt>& records) {
    const FileColumns c = ViewFileColumns(table);
    for (const FolderRecordAt& r : records) {
        // The records may have changed since they were found: a record gone, or its slot taken
        // by another entry, is passed over.
        if (r.id < 0 || r.id >= c.slotCount || !c.IsLive(r.id) || c.Type(r.id) != kFolderType ||
            c.Parent(r.id) != r.parent || c.Name(r.id) == nullptr || r.name != c.Name(r.id))
            continue;
        MarkFolderUnconfirmed(table, r.id);
    }
}

void MarkFoldersUnconfirmed(MemTable& table, const std::vector<std::u16string>& paths) {
    MarkFoldersUnconfirmed(table, FindFolderRecords(table, paths));
}

void SetRootTimes(MemTable& table, const std::vector<CatchUpResult::RootTime>& roots) {
    for (const CatchUpResult::RootTime& root : roots) {
        const char* name = table.GetUtf8(root.id, FileFieldIndex.名称);
        if (!table.IsLive(root.id) || table.GetInt32(root.id, FileFieldIndex.父索引) != -1 ||
            name == nullptr || root.name != name)
            continue;
        table.SetValue(root.id, FileFieldIndex.修改时间, &root.time, sizeof root.time);
        MarkFolderUnconfirmed(table, root.id, !root.confirmed);
    }
}

CatchUpResult CatchUpWithDisk(const std::vector<std::u16string>& roots, const CatchUpHooks& hooks,
                              const std::vector<int64_t>& matchedAt) {
    return CatchUp(roots, hooks, matchedAt).Run();
}

CatchUpResult CatchUpWithDisk(const std::vector<std::u16string>& roots, const CatchUpHooks& hooks,
                              int64_t matchedAt) {
    return CatchUpWithDisk(roots, hooks, std::vector<int64_t>(roots.size(), matchedAt));
}

}  // namespace tolvane
