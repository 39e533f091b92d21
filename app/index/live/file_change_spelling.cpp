// 文件变化管理::FollowOtherSpellings: names that differ only in letter case, where the file system
// takes them for one entry (the FAT family, exFAT, a folder marked to fold case). There a change
// may name an entry otherwise than its record does ("rm A.TXT" of the file a.TXT), and a rename
// onto another spelling of an entry's name ("mv x B.TXT" over b.txt) replaces that entry, whose
// record the rename's own path does not find. Only a listing tells which spelling the disk holds:
// a lookup finds the entry under any of them.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/path_helpers.h"
#include "app/index/build/tree_walk.h"
#include "app/index/live/file_change_manager.h"
#include "app/index/live/name_folding.h"
#include "app/index/live/path_lookup.h"
#include "app/index/table/file_table.h"
#include "platform/folder_stream.h"
#include "platform/long_path.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

// Whether a lookup of `path` in other letter case finds an entry: where it does not, the folder
// tells letter case apart, and no other spelling can be the entry at path. True when the name
// has no letter whose case could be turned over (nothing is told then).
bool OtherSpellingFound(const std::u16string& path) {
    const std::string name = Utf16ToUtf8(GetFileNamePart(path));
    const std::string other = OtherLetterCase(name);
    if (other == name) return true;
    const std::u16string folder = GetParentPath(path);
    struct stat st {};
    return StatAnyLength(Utf16ToUtf8(JoinPath(folder, Utf8ToUtf16Lossless(other))), &st,
                         AT_SYMLINK_NOFOLLOW) == 0;
}

bool SpellingGone(int error) {
    return error == ENOENT || error == ENOTDIR;
}

}  // namespace

void 文件变化管理::FollowOtherSpellings(const std::u16string& path, bool present) {
    const std::u16string folderPath = GetParentPath(path);
    const std::string name = Utf16ToUtf8(GetFileNamePart(path));
    if (folderPath.empty() || name.empty()) return;
    const std::u16string folder = RootName(folderPath);
    // Where letter case counts (most file systems), nothing is to be done: told by a lookup in
    // other letter case of the entry that is there, or for one that went, of its folder (unless
    // that is a root, whose name is its parent file system's).
    if (present) {
        if (!OtherSpellingFound(path)) return;
    } else if (std::find_if(roots_.begin(), roots_.end(), [&](const std::u16string& r) {
                   return RootName(r) == folder;
               }) == roots_.end() &&
               !GetParentPath(folder).empty() && !OtherSpellingFound(folder)) {
        return;
    }
    const int32_t folderId = FolderRecordAt(folder);
    if (folderId == -1) return;
    MemTable& table = FileTable.Table();
    const std::u16string folded = FoldedName(name);
    // The folder's records of the name in any letter case (names that fold alike are as long).
    struct Spelling {
        int32_t id;
        std::string name;
    };
    std::vector<Spelling> records;
    std::vector<int32_t> children;
    Children().CollectChildren(folderId, ViewFileColumns(table), children);
    for (const int32_t id : children) {
        const char* text = table.GetUtf8(id, FileFieldIndex.名称);
        if (text == nullptr || std::strlen(text) != name.size() || FoldedName(text) != folded)
            continue;
        records.push_back({id, text});
    }
    if (records.empty()) return;
    if (records.size() == 1 && records.front().name == name && present) return;
    if (!present) {
        // The entry went under the change's spelling: a record of another spelling goes with it
        // once a lookup says that it is not there either.
        bool someThere = false;
        for (const Spelling& s : records) {
            struct stat st {};
            const std::u16string at = JoinPath(folder, Utf8ToUtf16Lossless(s.name));
            if (StatAnyLength(Utf16ToUtf8(at), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                someThere = true;
            } else if (SpellingGone(errno) && table.IsLive(s.id)) {
                RemoveSubtree(s.id);
            }
        }
        if (!someThere) return;
    }
    // The spellings the folder holds now, from its listing.
    std::vector<std::string> listed;
    bool whole = false;
    {
        FolderStream stream(Utf16ToUtf8(folder), false);
        while (const dirent* d = stream.Next()) {
            if (std::strlen(d->d_name) == name.size() && FoldedName(d->d_name) == folded)
                listed.emplace_back(d->d_name);
        }
        whole = stream.IsOpen() && stream.Error() == 0;
    }
    // A record of a spelling not listed goes, unless the listing was cut short and a lookup
    // finds it: then it may be an entry of its own that the listing did not reach.
    for (const Spelling& s : records) {
        if (!table.IsLive(s.id) || std::find(listed.begin(), listed.end(), s.name) != listed.end())
            continue;
        struct stat st {};
        const std::u16string at = JoinPath(folder, Utf8ToUtf16Lossless(s.name));
        if (whole || (StatAnyLength(Utf16ToUtf8(at), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                      SpellingGone(errno)))
            RemoveSubtree(s.id);
    }
    // Each spelling listed is the entry as it is now: its record is written again (a write
    // through another spelling reached no record), or made, with what a folder holds.
    for (const std::string& spelling : listed) {
        const std::u16string at = JoinPath(folder, Utf8ToUtf16Lossless(spelling));
        // Written through another spelling, the entry may be another inode to the kernel (a
        // FUSE driver's node per name), whose status the kernel keeps for a while unasked: it is
        // asked again.
        struct statx fresh {};
        statx(AT_FDCWD, Utf16ToUtf8(at).c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
              STATX_BASIC_STATS, &fresh);
        int64_t size = 0;
        double written = 0;
        bool isDirectory = false;
        if (!LookUpEntry(at, &size, &written, &isDirectory)) continue;
        // A record of the other kind at that spelling is of an entry gone.
        const std::u16string leaf = GetFileNamePart(at);
        if (const int32_t stale = 查询路径ID(index_, folderPath, leaf, isDirectory ? 2 : 1);
            stale != -1)
            RemoveSubtree(stale);
        if (const int32_t id = 查询路径ID(index_, folderPath, leaf, isDirectory ? 1 : 2);
            id != -1) {
            _置文件或目录(0, id, at, isDirectory ? 1 : 0);
            continue;
        }
        const int32_t id = _置文件或目录(1, -1, at, isDirectory ? 1 : 0);
        if (id == -1) continue;
        added_.push_back(id);
        if (isDirectory) refreshes_.push_back({-1, at, u""});
    }
}

}  // namespace tolvane
