// The index build: turns the index roots of this machine into file records. For each root it
// gathers every file and folder into a path tree, from the volume's master file table when that
// can be read (administrator and NTFS) and otherwise by walking the root's folders, then hands
// the tree to the record store root by root, in an order that fixes the record ids: the root's
// record, then in every folder first each subfolder holding entries (in name order, each
// followed by its whole subtree), then its other subfolders and then its files, both in the
// order their source reported them. Sizes and times come from the walk's own lookups or, for a
// table that was read, from the table's records where the volume device tells them; anything
// else is looked up through the mount when its record is made.
//
// Not thread-safe: one build context serves one build on one thread (the engine's build
// thread); the folder walk inside IndexDrive uses worker threads of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/core/index_roots.h"
#include "app/index/build/path_tree.h"
#include "app/index/build/tree_walk.h"
#include "app/index/build/usn_enumeration.h"
#include "app/index/build/volume_device.h"
#include "app/index/table/file_record.h"
#include "platform/user_rights.h"
#include "tabledb/locked_mem_table.h"
#include "util/key_value_document.h"

namespace tolvane {

// One record of the build.
struct IndexRecord {
    std::string_view name;  // UTF-8, as the file system gives it; a root's: its mount path
    int32_t parentId = -1;  // -1 for a root's record
    bool isDirectory = false;
    // A file's size; a folder's or root's kFolderSize, or kUnconfirmedFolderSize when the walk
    // could not read it in full (file_table.h).
    int64_t size = 0;
    double time = 0;   // last write as an automation date, 0 when it could not be looked up
    std::string_view fullPath;  // UTF-8
    // What follows from the name and the path (worked out on the walk's threads where the walk
    // made the record's entry), with the path mask joined to the parent's.
    const FileRecordTraits* traits = nullptr;
    int32_t pathMask = 0;
};

// Where the build puts its records: the file table in the program, a recorder in tests.
class IndexRecordSink {
  public:
    virtual ~IndexRecordSink() = default;
    // Stores one record; returns its id, or -1 when it could not be written.
    virtual int32_t InsertRecord(const IndexRecord& record) = 0;
};

// The store of the program: each record's typed values (with its starting priority) go into the
// table's columns under the table's writer lock, held for that one record, so searches can scan
// the table between insertions while it grows. Ids are the slots the table hands out: consecutive
// from 0 on an emptied table. Records without traits get them worked out here.
class FileTableRecordSink final : public IndexRecordSink {
  public:
    explicit FileTableRecordSink(LockedMemTable& table);
    int32_t InsertRecord(const IndexRecord& record) override;

  private:
    LockedMemTable& table_;
};

struct IndexBuildOptions {
    bool isAdministrator = IsUserAnAdmin();          // may read master file tables
    std::unique_ptr<VolumeDevice> device = nullptr;  // null: the device of this machine
    int walkThreads = 0;                             // 0: one per processor, at most 8
    // The most entries a walk lists ahead of the folder whose records are being made
    // (TreeWalkOptions::leadEntries): what bounds the build's memory when records are made more
    // slowly than folders are listed.
    int64_t walkLeadEntries = 131072;
    std::vector<std::string> mountPoints = MountPoints();  // reported by a walk, not entered
    std::stop_token stop{};  // a stop request ends the walks early (the build is then incomplete)
    // Hands the memory this thread's allocator holds freed back to the system, with what the
    // walk's ended threads left freed; null: the allocator's own collection. Called while the
    // records of a walked root are made after its walk is over (the walk's entries, freed as
    // their records are made, are otherwise held until the build ends), and after each root.
    std::function<void()> releaseFreedMemory = nullptr;
};

class IndexBuildContext {
  public:
    explicit IndexBuildContext(IndexBuildOptions options);
    IndexBuildContext(const IndexBuildContext&) = delete;
    IndexBuildContext& operator=(const IndexBuildContext&) = delete;
    ~IndexBuildContext();

    // The store the records go to; set before the first IndexDrive.
    void SetFileTable(IndexRecordSink& sink) { sink_ = &sink; }

    // Every root of this build; a root's walk never enters another root's mount point.
    void SetIndexRoots(std::vector<std::u16string> roots) { roots_ = std::move(roots); }

    // Indexes one root (a mount path such as "/" or "/home") into the store. A root that is not
    // there as a folder contributes no record at all; an empty one, its own record; one that
    // could not be listed (in full), its record marked unconfirmed and what was read below it.
    void IndexDrive(std::u16string_view root);

    // Indexes several folders, each as IndexDrive indexes a root (its record named by its path,
    // without a parent), through one walk over all of them (per file system they lie on), so
    // that many small folders cost what one folder of their size would. Always walked, never
    // read from a volume's table. The records come folder after folder, in the order given.
    void IndexFolders(const std::vector<std::u16string>& folders);

    // The folders the walks of this build could not list (their contents are missing).
    const std::vector<UnreadFolder>& UnreadFolders() const { return unread_; }

    // Handler of the master-file-table reader's entries: records one entry in the path tree.
    int32_t OnVolumeEntry(std::u16string_view directoryPath, std::u16string_view name,
                          uint32_t attributes, uint64_t fileReference, uint64_t parentReference,
                          const VolumeEntryStat* stat = nullptr);

    // Records one entry reported in `folderPath` (with or without its final "/"), which lies
    // in the current root; entries from outside it are ignored. `stat`, when given, is the
    // entry's size and time, so its record needs no lookup.
    void AddPathToTree(std::u16string_view folderPath, std::u16string_view name,
                       int32_t isDirectory, const VolumeEntryStat* stat = nullptr);

  private:
    // The root's record (unless the tree is empty and not evenEmpty; marked unconfirmed when
    // rootUnread) and everything below it.
    void InsertTree(const std::string& rootUtf8, bool evenEmpty, bool rootUnread);
    // The options of the walk of the root `rootName` (every root is skipped for "").
    TreeWalkOptions WalkOptions(std::u16string_view rootName) const;
    // The tree of the root `rootUtf8`, which `walk` fills, once its root is listed.
    void InsertWalked(FolderTreeWalk& walk, const std::string& rootUtf8);
    // The records below node, whose own record is parentId with the path mask parentMask; the
    // child nodes are freed once made.
    void InsertPathTree(int32_t parentId, int32_t parentMask, PathTreeFolder& node);
    void InsertPathList(const PathTreeFolder& node, int32_t parentId, int32_t parentMask,
                        bool folders);
    // Makes the record of `name` in holder; its id (or -1) and its path mask in `pathMask`. A
    // folder `unconfirmed` (not read in full) is marked so; one whose lookup failed has time 0.
    int32_t Insert(const PathTreeFolder& holder, std::string_view name, const PathTreeEntry& lookup,
                   int32_t parentId, int32_t parentMask, bool isDirectory, int32_t& pathMask,
                   bool unconfirmed = false);

    // After the walk is over, every this many records the freed memory is handed back.
    void NoteRecordMade();
    void ReleaseFreedMemory();

    IndexBuildOptions options_;
    FolderTreeWalk* walk_ = nullptr;  // the walk filling the tree, while one runs
    int32_t recordsSinceRelease_ = 0;
    UsnVolumeReader reader_;
    IndexRecordSink* sink_ = nullptr;
    std::vector<std::u16string> roots_;
    std::vector<UnreadFolder> unread_;
    std::unique_ptr<PathTreeFolder> tree_;  // the current root's folder
    std::string rootText_;                  // the current root, ending in "/"
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Folder path below the root -> its node, for entries of a master file table.
    std::unordered_map<std::string, PathTreeFolder*, PathHash, std::equal_to<>> folderCache_;
    std::u16string lastFolderPath_;  // the folder text of the last entry, and its node
    PathTreeFolder* lastFolder_ = nullptr;
    std::string pathBuffer_;
};

}  // namespace tolvane
