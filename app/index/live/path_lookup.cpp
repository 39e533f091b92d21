#include "app/index/live/path_lookup.h"

#include <cstring>
#include <string>

#include "app/core/path_helpers.h"
#include "app/index/live/change_location.h"
#include "app/index/live/folder_children.h"
#include "app/index/live/name_hash_index.h"
#include "app/index/table/file_table.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace tolvane {

namespace {

bool IsFolderRecord(const FileColumns& columns, int32_t id) {
    return columns.types != nullptr && columns.types[id] == kFolderType;
}

// The path with "." components dropped, each ".." taking the component before it away, and no
// empty components; keeps a leading "/".
std::u16string NormalizePath(std::u16string_view path) {
    std::u16string out;
    const bool absolute = !path.empty() && path.front() == u'/';
    std::vector<std::u16string_view> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find(u'/', at);
        if (end == std::u16string_view::npos) end = path.size();
        const std::u16string_view part = path.substr(at, end - at);
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    if (absolute) out.push_back(u'/');
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back(u'/');
        out.append(parts[i]);
    }
    return out;
}

// Whether the record's name and parent chain spell `full`, the way record paths are built: the
// root's name (its mount path) first, then "/" and each name; the root "/" adds no separator of
// its own. Works on paths of any length and gives up on a chain that breaks or loops.
bool ChainSpells(const FileColumns& columns, int32_t id, std::string_view full) {
    std::string_view rest = full;
    for (int32_t steps = 0; steps <= columns.slotCount; ++steps) {
        if (!columns.IsLive(id)) return false;
        const char* namePtr = columns.Name(id);
        if (!namePtr) return false;
        const std::string_view name(namePtr);
        const int32_t parent = columns.Parent(id);
        if (parent == -1) return rest == name;
        if (name.empty() || rest.size() <= name.size() || !rest.ends_with(name)) return false;
        rest.remove_suffix(name.size());
        if (rest.back() != '/') return false;
        if (rest.size() > 1) rest.remove_suffix(1);  // "/home/" -> "/home"; "/" stays
        id = parent;
    }
    return false;
}

void ReportBadCandidate(int32_t id, const std::vector<int32_t>& candidates) {
    ShowMessageBox(u"出现崩溃", ChangeLocationText(0, u"查询器", u"查询路径ID"));
    ShowMessageBox(u"信息:", Utf8ToUtf16(std::to_string(id)));
    std::string list = "[";
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) list += ",";
        list += std::to_string(candidates[i]);
    }
    ShowMessageBox(u"信息:", Utf8ToUtf16(list + "]"));
}

// A path without its trailing "/" (the root "/" stays whole).
std::u16string_view WithoutTrailingSlash(std::u16string_view path) {
    if (path.size() > 1 && path.back() == u'/') path.remove_suffix(1);
    return path;
}

}  // namespace

int32_t 查询路径ID(const 哈希值二分查找& index, std::u16string_view directoryPath,
                   std::u16string_view name, int32_t directoriesOnly) {
    std::u16string full;
    if (directoryPath.empty()) {
        full = name;
    } else {
        full = directoryPath;
        if (!name.empty()) {
            if (full.back() != u'/') full.push_back(u'/');
            full.append(name);
        }
    }
    const std::string full8 = Utf16ToUtf8(NormalizePath(full));
    const std::string name8 = Utf16ToUtf8(name);

    std::vector<int32_t> candidates;
    index.FindAll(NameHashOf(name), candidates);
    const FileColumns columns = ViewFileColumns(FileTable.Table());
    for (const int32_t id : candidates) {
        if (id < 0 || id >= columns.slotCount) {
            ReportBadCandidate(id, candidates);
            continue;
        }
        if (!columns.IsLive(id)) continue;
        if (directoriesOnly == 1 && !IsFolderRecord(columns, id)) continue;
        if (directoriesOnly == 2 && IsFolderRecord(columns, id)) continue;
        const char* recordName = columns.Name(id);
        if (!recordName || name8 != recordName) continue;
        if (ChainSpells(columns, id, full8)) return id;
    }
    return -1;
}

int32_t 查询器::LookupPath(const 哈希值二分查找& index, std::u16string_view path) {
    // Ends in "/": "/a/b.txt" gives "/a/", "/a.txt" gives "/".
    const std::u16string parent = GetParentPath(path);
    if (parent.empty()) return -1;
    // An index root holds it when a root record is named by the whole folder path.
    const std::u16string_view folder = WithoutTrailingSlash(parent);
    const int32_t root = 查询路径ID(index, u"", folder, 1);
    if (root != -1 || folder == u"/") return root;
    return 查询路径ID(index, GetParentPath(parent), GetParentName(parent), 1);
}

int32_t 查询器::CollectPathIds(const 哈希值二分查找& index, const FolderChildren& children,
                               std::u16string_view path, std::vector<int32_t>& ids) {
    const std::u16string_view p = WithoutTrailingSlash(path);
    int32_t id = 查询路径ID(index, u"", p, 1);
    if (id == -1 && p != u"/") id = 查询路径ID(index, GetParentPath(p), GetFileNamePart(p), 1);
    if (id == -1) return -1;

    children.CollectBelow(id, ViewFileColumns(FileTable.Table()), ids);
    return id;
}

}  // namespace tolvane
