// Path lookup: the record of a full path in the file table, found through the name-hash index.
//
// A record stores only its name and its parent's id, so a path is looked up by its last name:
// the name's hash gives candidate records, and a candidate is taken when its name and its parent
// chain spell the path, byte for byte in UTF-8 (no case folding). Paths use "/"; an index root's
// record is named by its mount path ("/", "/home").
//
// Not thread-safe: reads FileTable without locking; the caller holds the table's writer (or
// reader) lock and is the only user of the index.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvane {

class FolderChildren;
class 哈希值二分查找;

// The id of the record named `name` whose full path is directoryPath joined with name ("." and
// ".." components resolved; an empty directoryPath looks name up as a whole path, which is how
// root records are found): only folder records when directoriesOnly is 1, only file records when
// it is 2, any record otherwise; -1 when none.
int32_t 查询路径ID(const 哈希值二分查找& index, std::u16string_view directoryPath,
                   std::u16string_view name, int32_t directoriesOnly);

class 查询器 {
  public:
    // The id of the folder record that contains path (a root record for an entry directly in
    // a root), or -1.
    static int32_t LookupPath(const 哈希值二分查找& index, std::u16string_view path);

    // The id of the folder record at path (a trailing "/" is ignored), or -1. When found, appends
    // to ids every record below it at any depth, in slot order (FolderChildren::CollectBelow over the file table);
    // parent chains that loop or break are passed over.
    static int32_t CollectPathIds(const 哈希值二分查找& index, const FolderChildren& children,
                                  std::u16string_view path, std::vector<int32_t>& ids);
};

}  // namespace tolvane
