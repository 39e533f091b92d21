// Catching up with the disk after a load: the saved index is compared with the folders below the
// index roots, and every difference is handed on as the change a watcher would have reported
// (added, removed, modified), in an order the file-change manager can apply one by one: a
// folder's removals before its additions, and a folder's own time after its entries. A new
// folder goes on whole (kWatchAddedTree): it is read where it is applied, as a build reads a
// root, not entry by entry.
//
// A known name that a listing did not give is removed only once its lookup says it is not there
// (ENOENT, ENOTDIR): a listing cut short by an error, or a damaged folder block the file system
// passed over, hides entries that are still there.
//
// What it reads: every record's entry is looked up (size and time of files, time of folders),
// but a folder whose last-write time is still the one its record holds, and whose status has not
// changed since the index last matched the disk, is not listed again: its entries are the records
// below it. The status-change time (ctime) is what catches entries changed behind a last-write
// time put back (rsync -a, cp -a, tar x, touch -r) or one that reads the same in local time (the
// hour the clocks go back): no one can set it back, and it is compared in UTC seconds. A root on
// a file system whose ctime is no change time (the FAT family, which gives its last-write time;
// FUSE mounts other than NTFS; any file system not known to keep one, see KeepsChangeTime) has
// every folder listed: nothing there tells an unchanged folder from one whose time was put back,
// or whose names changed only in letter case.
//
// Names are matched as the disk spells them; a known name the listing did not give but which its
// lookup finds is another spelling of a listed entry (a file system that ignores letter case, after
// "Foo" was renamed "foo") when its letter case folded or its device and inode equal that
// entry's, or when the folder's file system finds a listed name in other letter case as well
// (asked of the file system once a folder: its fold reaches letters ours does not): the record
// goes and the disk's spelling comes. Only a listing read to its end can say so: after one cut
// short, every name it did not give stays.
//
// Names first: the files of such unchanged folders are looked up only after every folder of the
// root has been compared, so new, removed and renamed entries reach the index before the sizes
// and times of files rewritten in place do.
//
// The table is copied under its reader lock first; the disk is read without any lock, on several
// threads (each folder's changes are handed on together, one folder at a time), so the
// file-change manager may apply live changes meanwhile. The hooks are called under one lock,
// from any of those threads. Stateless; call from one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/index/live/directory_watcher.h"
#include "tabledb/mem_table.h"

namespace tolvane {

struct CatchUpResult {
    bool finished = false;  // false: stopped before every folder was compared
    int64_t added = 0;      // entries handed on as added (a new folder once, with what it holds)
    int64_t removed = 0;    // records handed on as removed (a folder's contents go with it)
    int64_t modified = 0;   // files whose size or time changed, folders whose time changed
    int64_t foldersListed = 0;   // folders of the index read again (their time changed)
    int64_t foldersSkipped = 0;  // folders whose entries were taken from the records
    // The roots (as CatchUpWithDisk was given them) whose every folder was compared: their
    // records matched the disk at the comparison's start. A root missing, not looked up, or
    // whose comparison was stopped is not among them.
    std::vector<std::u16string> rootsCompared;
    // The roots listed again: a root's record is not reached by the changes handed on, so its
    // new time and mark are for the caller to store (SetRootTimes) once those changes are
    // applied.
    struct RootTime {
        int32_t id;
        std::string name;
        double time;
        bool confirmed = true;  // false: also among unreadFolders
    };
    std::vector<RootTime> rootTimes;
    // Folders not confirmed: they could not be listed in full (access denied, a read error, no
    // descriptors or memory left), or names they hold could not be looked up. What the index
    // held of their entries that were not read stays, and their own times are handed on as for
    // any folder; their records are for the caller to mark unconfirmed (MarkFoldersUnconfirmed)
    // once the changes handed on are applied, so that each comparison lists them again until
    // they can be read. Roots among them are named as their records are.
    std::vector<std::u16string> unreadFolders;
};

struct CatchUpHooks {
    // Asked before each folder; once it says true the comparison ends (the result not finished).
    std::function<bool()> stopRequested;
    // Hands a change on: a kWatchAdded, kWatchRemoved or kWatchModified action, whether the
    // entry is a folder, its full path.
    // A folder found new that the build would enter goes on as one kWatchAddedTree change, to
    // be read with everything below it where it is applied.
    std::function<void(int32_t action, bool isDirectory, const std::u16string& path)> apply;
    // Where set, the files of one folder (its full path) whose size or time changed go on here
    // together, in place of one kWatchModified change each.
    std::function<void(const std::u16string& folder, const std::vector<ModifiedFile>& files)>
        modifyFiles;
    // Told of each folder whose record's time is right only once every change handed on for it
    // has been applied (a folder listed again, a new folder), before its changes are handed on.
    std::function<void(const std::u16string& path)> touched;
};

// The moment of a comparison that has none: only last-write times decide.
inline constexpr int64_t kNoMatchedMoment = INT64_MAX;

// Compares the records below each of `roots` (index roots, as the engine lists them) with the
// disk, handing every difference on. A root without a record is passed over. `matchedAt` holds,
// for each root in turn, the moment (seconds since 1970, UTC) from which every change below it
// is known to have reached its records: a folder whose status changed in that second or later is
// listed again. Roots beyond its end take kNoMatchedMoment.
CatchUpResult CatchUpWithDisk(const std::vector<std::u16string>& roots, const CatchUpHooks& hooks,
                              const std::vector<int64_t>& matchedAt);
// The same moment for every root.
CatchUpResult CatchUpWithDisk(const std::vector<std::u16string>& roots, const CatchUpHooks& hooks,
                              int64_t matchedAt = kNoMatchedMoment);

// Marks the folder records at `paths` (full paths, as CatchUpHooks::touched gives them) in
// `table` (the file table, its writer lock held) unconfirmed (kUnconfirmedFolderSize), so that
// the next comparison lists them again; their times stay. Paths without a folder record are
// passed over.
void MarkFoldersUnconfirmed(MemTable& table, const std::vector<std::u16string>& paths);

// The same in two steps, so that the writer lock is held only for the second: the folder records
// at `paths`, found under the reader lock (finding them looks at every record), then marked under
// the writer lock. A record that has since gone, or whose slot holds another entry now, is passed
// over.
struct FolderRecordAt {
    int32_t id = -1;
    int32_t parent = -1;
    std::string name;  // UTF-8, as stored
};
std::vector<FolderRecordAt> FindFolderRecords(const MemTable& table,
                                              const std::vector<std::u16string>& paths);
void MarkFoldersUnconfirmed(MemTable& table, const std::vector<FolderRecordAt>& records);

// Stores the roots' times and marks of a finished comparison in `table` (its writer lock held),
// where the root records are still there.
void SetRootTimes(MemTable& table, const std::vector<CatchUpResult::RootTime>& roots);

}  // namespace tolvane
