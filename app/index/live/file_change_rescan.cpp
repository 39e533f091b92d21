// 文件变化管理::Rescan and CompareBelow: bringing the records below one root in line with the
// disk after the system dropped change notifications, or below one folder whose changes piled up
// and were dropped by the manager. The walk and the comparison run without the writer lock;
// the differences are applied as ordinary changes, one writer hold each, so that searches go on
// while a large root is compared.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/core/index_roots.h"
#include "app/core/path_helpers.h"
#include "app/index/build/folder_listing.h"
#include "app/index/build/tree_walk.h"
#include "app/index/live/file_change_manager.h"
#include "app/index/live/name_folding.h"
#include "app/index/live/path_lookup.h"
#include "app/index/table/file_table.h"
#include "app/index/table/record_path.h"
#include "platform/folder_stream.h"
#include "platform/long_path.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

constexpr char16_t kRescanNotice[] =
    u"文件变化太多, 系统丢弃了部分变化通知: 将重新检查索引的文件夹, 使索引与磁盘一致.";

// What the index knows of one entry below the root.
struct Known {
    bool isDirectory = false;
    int64_t size = 0;
    double written = 0;
    bool unconfirmed = false;  // a folder marked so (FolderUnconfirmed)
    bool seen = false;         // found on the disk as well
};

// One entry the walk found, in walk order (folders before what they hold).
struct Found {
    std::string path;  // full path, UTF-8
    bool isDirectory = false;
    int64_t size = 0;
    double written = 0;
};

// A folder's path as records spell it: no final "/" except for "/" itself.
std::string WithoutFinalSlash(const std::string& folderPath) {
    return folderPath.size() <= 1 ? folderPath : folderPath.substr(0, folderPath.size() - 1);
}

// Whether the lookup of `path` says that nothing is there now (as a folder, for `folder`).
bool GoneNow(const std::string& path, bool folder) {
    struct stat st {};
    if (StatAnyLength(path, &st, AT_SYMLINK_NOFOLLOW) == 0) return folder && !S_ISDIR(st.st_mode);
    return errno == ENOENT || errno == ENOTDIR || (folder && errno == ELOOP);
}

// What the walk found, and the folders it could not read in full (a listing refused or cut
// short, or an entry that could not be looked up) into `unread`. The disk goes on changing while
// the walk runs: an entry that went between the listing and its lookup was not there to list,
// and a folder that could not be listed because it went (it, or a folder above it, moved on or
// was removed) is no folder left unread: the change that took it away is queued, and brings its
// records in line where it is now (a removal, or the reading of a renamed folder's contents).
void CollectWalk(const PathTreeFolder& folder, std::vector<Found>& out,
                 std::vector<std::u16string>& unread) {
    bool whole = !folder.unread || GoneNow(WithoutFinalSlash(folder.path), true);
    const auto add = [&](const PathTreeEntry& e, bool isDirectory) {
        if (!e.lookupOk) {
            if (GoneNow(folder.path + e.name, false)) return;
            whole = false;
        }
        Found f;
        f.path = folder.path + e.name;
        f.isDirectory = isDirectory;
        f.size = isDirectory ? -1 : (e.lookupOk ? e.size : 0);
        f.written = RecordWriteTime(e.mtimeSeconds, e.mtimeNanoseconds, e.lookupOk);
        out.push_back(std::move(f));
    };
    for (const PathTreeEntry& e : folder.folders) {
        add(e, true);
        if (const auto child = folder.children.find(e.name); child != folder.children.end())
            CollectWalk(*child->second, out, unread);
    }
    for (const PathTreeEntry& e : folder.files)
        add(e, false);
    if (!whole) unread.push_back(Utf8ToUtf16Lossless(WithoutFinalSlash(folder.path)));
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void 文件变化管理::Rescan(const std::u16string& rootPath, bool quiet) {
    if (!quiet && !rescanReported_) {
        rescanReported_ = true;
        ShowMessageBox(u"信息:", kRescanNotice, MessageIcon::Warning);
    }
    CompareBelow(rootPath, true);
}

void 文件变化管理::CompareBelow(const std::u16string& path, bool isRoot) {
    // The place of this comparison in the queue's order: the changes after it may explain what
    // it finds wanting.
    const uint64_t comparison = taken_ + 1;
    const std::u16string rootName = RootName(path);
    const std::string root = Utf16ToUtf8(rootName);
    // The index root the folder lies in (the innermost one), whose walk it is a part of.
    const std::u16string* within = nullptr;
    for (const std::u16string& r : roots_) {
        const std::u16string name = RootName(r);
        const bool inside = rootName == name || (rootName.starts_with(name) &&
                                                 (name == u"/" || rootName[name.size()] == u'/'));
        if (inside && (within == nullptr || name.size() > RootName(*within).size())) within = &r;
    }
    // Outside every root there is nothing to compare (a manager given no roots compares any).
    if (within == nullptr && !roots_.empty()) return;
    if (within != nullptr && RootName(*within) == rootName) isRoot = true;
    TreeWalkOptions options =
        RootWalkOptions(within ? RootName(*within) : rootName, roots_, MountPoints());
    // A mount point inside the root (a tmpfs over one of its folders, say) or a nested btrfs
    // subvolume is a folder of the root's walk that the walk never enters: nothing below it is
    // the root's.
    bool notEntered = false;
    if (!isRoot) {
        // Another root is not a part of this root's walk; and the walk of a folder would follow
        // a link at its path, which a build never does.
        const auto listed = [&](const std::vector<std::string>& paths) {
            return std::find(paths.begin(), paths.end(), root) != paths.end();
        };
        struct stat st {};
        if (listed(options.skippedFolders)) return;
        if (StatAnyLength(root, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
            // Moved on (or removed) by changes still queued, or not read yet: looked for again
            // after them.
            CompareMisfitsAgain({rootName}, comparison);
            return;
        }
        struct stat rootSt {};
        const std::string withinPath = within ? Utf16ToUtf8(RootName(*within)) : root;
        notEntered = listed(options.mountPoints) ||
                     (stat(withinPath.c_str(), &rootSt) == 0 && rootSt.st_dev != st.st_dev);
        options.threads = 2;  // usually a small folder; the program's other work goes on
    }

    // The disk, as a build would see it: other roots are theirs to compare.
    std::vector<Found> disk;
    // Folders whose records are not to pass for up to date once this is applied: those the walk
    // could not read in full, and those holding entries it did not find that are still there.
    std::vector<std::u16string> unconfirmed;
    if (!notEntered) {
        options.stop = stopSource_.get_token();
        PathTreeFolder tree;
        { FolderTreeWalk walk(root, tree, options); }  // waits for the whole walk
        // A walk cut short by a stop would make everything it did not reach look removed.
        if (StopRequested()) return;
        CollectWalk(tree, disk, unconfirmed);
    }

    // The records below the root.
    std::unordered_map<std::string, Known> known;
    {
        TableReadHold hold(FileTable.Lock());
        const MemTable& table = FileTable.Table();
        // A root's record is found by its whole path, any other folder's by its name.
        int32_t rootId = 查询路径ID(index_, u"", rootName, 1);
        if (rootId != -1) {
            isRoot = true;
        } else if (!isRoot) {
            rootId = 查询路径ID(index_, GetParentPath(rootName), GetFileNamePart(rootName), 1);
        }
        if (rootId == -1) return;  // the folder holds no record: nothing to compare against
        std::vector<int32_t> below;
        Children().CollectBelow(rootId, ViewFileColumns(FileTable.Table()), below);
        for (const int32_t id : below) {
            std::string path = RecordPathUtf8(id);
            if (path.empty()) continue;
            Known k;
            k.isDirectory =
                static_cast<int8_t>(table.GetInt32(id, FileFieldIndex.文件类型)) == kFolderType;
            k.size = table.GetInt64(id, FileFieldIndex.文件大小);
            k.written = table.GetDouble(id, FileFieldIndex.修改时间);
            k.unconfirmed = k.isDirectory && FolderUnconfirmed(k.size, k.written);
            known.emplace(std::move(path), k);
        }
    }

    // What the index holds that the disk does not: removed, folders before what they held (a
    // folder's removal takes its contents along).
    std::vector<std::pair<std::string, bool>> gone;
    for (Found& f : disk) {
        const auto it = known.find(f.path);
        if (it != known.end() && it->second.isDirectory == f.isDirectory) it->second.seen = true;
    }
    for (const auto& [path, k] : known) {
        if (!k.seen) gone.emplace_back(path, k.isDirectory);
    }
    std::sort(gone.begin(), gone.end());
    // Where letter case is ignored, a name the walk did not give is found by its lookup when the
    // walk gave it in other letter case (renamed so unheard): it is gone all the same, which only
    // a folder read whole can say. By folder path and name folded.
    std::unordered_set<std::u16string> spellings;
    const auto foldedKey = [](const std::string& path) {
        const size_t slash = path.rfind('/');
        return Utf8ToUtf16Lossless(path.substr(0, slash + 1)) +
               FoldedName(std::string_view(path).substr(slash + 1));
    };
    const auto spelledOtherwise = [&](const std::string& path) {
        if (spellings.empty()) {
            for (const Found& f : disk)
                spellings.insert(foldedKey(f.path));
        }
        const std::u16string folder = Utf8ToUtf16Lossless(ParentOf(path));
        return std::find(unconfirmed.begin(), unconfirmed.end(), folder) == unconfirmed.end() &&
               spellings.contains(foldedKey(path));
    };
    std::string lastFolder;
    for (const auto& [path, isDirectory] : gone) {
        if (StopRequested()) return;
        if (!lastFolder.empty() && path.size() > lastFolder.size() &&
            path.compare(0, lastFolder.size(), lastFolder) == 0 && path[lastFolder.size()] == '/')
            continue;
        if (isDirectory) lastFolder = path;
        // Gone only when its lookup says so: a listing cut short by an error, or a damaged
        // folder block the file system passed over, hides entries that are still there. Such
        // an entry keeps its record (a folder with everything below it), unconfirmed. Below a
        // folder the walk does not enter, what is found there now is another file system's.
        struct stat st {};
        const bool there = StatAnyLength(path, &st, AT_SYMLINK_NOFOLLOW) == 0;
        const int error = errno;
        if (!notEntered &&
            (there ? S_ISDIR(st.st_mode) == isDirectory && !spelledOtherwise(path)
                   : error != ENOENT && error != ENOTDIR)) {
            if (!there) ReportUnreadFolder(ParentOf(path), error);
            unconfirmed.push_back(Utf8ToUtf16Lossless(ParentOf(path)));
            if (isDirectory) unconfirmed.push_back(Utf8ToUtf16Lossless(path));
            continue;
        }
        ApplyChange(kWatchRemoved, isDirectory, Utf8ToUtf16Lossless(path), u"");
    }
    // What the disk holds that the index does not, or holds differently.
    for (const Found& f : disk) {
        if (StopRequested()) return;
        const auto it = known.find(f.path);
        if (it == known.end() || !it->second.seen) {
            ApplyChange(kWatchAdded, f.isDirectory, Utf8ToUtf16Lossless(f.path), u"");
        } else if (it->second.written != f.written || it->second.unconfirmed ||
                   (!f.isDirectory && it->second.size != f.size)) {
            // A folder's time and mark say its entries are known: they are, once what follows
            // is applied (those the walk could not read in full are marked again below).
            ApplyChange(f.isDirectory ? kWatchListed : kWatchModified, f.isDirectory,
                        Utf8ToUtf16Lossless(f.path), u"");
        }
    }
    if (!isRoot && !StopRequested()) ApplyChange(kWatchListed, true, rootName, u"");
    if (isRoot && !StopRequested()) {
        // A root's record is not reached by the changes: its time and its mark, which say that
        // what it holds is known, are set here (a root that came while running has no time
        // yet), the mark again just below when the walk found it unconfirmed.
        TableWriteHold hold(FileTable.Lock());
        FollowFolderTime(rootName, true);
    }
    ForgetFolderTimes(unconfirmed, {});
    // A folder that changed while it was read is read again once the changes it brought are
    // applied.
    CompareMisfitsAgain(unconfirmed, comparison);
}

}  // namespace tolvane
