// The index build's path tree: every file and folder name of one index root, gathered in memory
// before the first record is made. A folder node knows its full path, the names reported in it
// (subfolders and files, each in the order they were reported) and a child node per subfolder
// in which something was reported, kept in the ordinal order of the names' UTF-16 units.
//
// Markers and names never share one key space, so any name ("<文件>" included) is an ordinary
// name here. Not thread-safe: a node is filled by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/index/table/file_record.h"

namespace tolvane {

// Orders UTF-8 texts as their UTF-16 forms compare unit by unit (which differs from code point
// order where characters above U+FFFF meet those from U+E000 to U+FFFF).
int CompareAsUtf16(std::string_view a, std::string_view b);
struct Utf16Order {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return CompareAsUtf16(a, b) < 0;
    }
};

// One reported name, with what its lookup gave when the source looked it up.
struct PathTreeEntry {
    std::string name;     // UTF-8, as the file system gives it
    bool looked = false;  // false: size and time are to be looked up when the record is made
    bool lookupOk = false;
    int64_t size = 0;
    int64_t mtimeSeconds = 0;
    int32_t mtimeNanoseconds = 0;
    // Filled on the walk's threads when the walk prepares its entries (TreeWalkOptions::prepare),
    // so that making the record is a store and nothing more.
    bool prepared = false;
    FileRecordTraits traits;
    double time = 0;  // the last write as an automation date, 0 when it was not looked up
};

struct PathTreeFolder {
    PathTreeEntry self;  // the folder's own lookup, where its source gave one (name unused)
    std::string path;    // full path of the folder, ending in "/"
    std::vector<PathTreeEntry> folders;  // subfolders reported in it, in report order
    std::vector<PathTreeEntry> files;    // files reported in it, in report order
    std::map<std::string, std::unique_ptr<PathTreeFolder>, Utf16Order> children;
    bool listed = false;  // set by a folder walk once this node is complete (tree_walk.h)
    bool unread = false;  // the walk could not list it in full (some of its contents are missing)

    // True when anything was reported in or below this folder.
    bool HasEntries() const { return !folders.empty() || !files.empty() || !children.empty(); }

    // The child node of a subfolder, made (with its path) when missing.
    PathTreeFolder& Child(std::string_view name);
};

}  // namespace tolvane
