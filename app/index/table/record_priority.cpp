/*
 * Gives each indexed record a starting priority: the weight of the first folder prefix its full
 * path begins with, chosen by whether it lies directly in that folder or deeper, plus 1 for a
 * folder or its extension's weight for a file. The extension weights come from a constant table of
 * groups, turned into a lookup map on first use. The prefix list comes from the session's folders,
 * each given a trailing slash, and the short ComputeRecordPriority overload builds that list once
 * and reuses it. For example, x.lnk inside a subfolder of /usr/share/applications scores 21 + 7 =
 * 28.
 */
#include "app/index/table/record_priority.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

#include "app/core/path_helpers.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "platform/user_dirs.h"

namespace tolvane {

namespace {

// Extensions that share one weight; WeightTable skips the empty entries, so a group may list fewer
// names than its array holds.
struct WeightGroup {
    int32_t weight;
    std::array<std::u16string_view, 34> extensions;  // unused entries stay empty
};

// Shortcuts and programs first, then office documents, archives, video, images and plain text.
constexpr WeightGroup kWeightGroups[] = {
    {7, {u"lnk"}},
    {6, {u"exe"}},
    {5,
     {u"doc", u"csv", u"pdf", u"pptx", u"ppt", u"docx", u"xlsx", u"xls", u"et", u"ett", u"xlt",
      u"xlsm", u"dbf", u"prn"}},
    {4, {u"rar", u"zip",  u"zipx", u"7z",     u"iso",   u"img",  u"isz", u"cab", u"arj",
         u"ace", u"alz",  u"uue",  u"tar",    u"gz",    u"gzip", u"tgz", u"tpz", u"bzip2",
         u"bz2", u"bz",   u"tbz",  u"xpi",    u"wim",   u"swm",  u"xar", u"deb", u"dmg",
         u"hfs", u"cpio", u"lzma", u"lzma86", u"split", u"001"}},
    {3,
     {u"mp4", u"mov", u"avi", u"flv", u"wmv", u"mpeg", u"mkv", u"asf", u"rm", u"rmvb", u"vob",
      u"ts", u"dat"}},
    {2, {u"bmp",  u"gif", u"jpg",  u"jpeg", u"png", u"ico",  u"tiff", u"psd", u"svg",
         u"webp", u"pcx", u"tga",  u"exif", u"fpx", u"cdr",  u"pcd",  u"dxf", u"ufo",
         u"eps",  u"ai",  u"hdri", u"raw",  u"wmf", u"flic", u"emf"}},
    {1, {u"txt", u"html", u"cpp", u"ini", u"xml", u"csc"}},
};

// Built once, on the first call, by thread-safe static initialisation. The keys view the constant
// literals, which live for the whole program. If an extension were listed in two groups, emplace
// would keep the earlier group's weight.
const std::unordered_map<std::u16string_view, int32_t>& WeightTable() {
    static const auto* table = [] {
        auto* map = new std::unordered_map<std::u16string_view, int32_t>();
        for (const auto& group : kWeightGroups)
            for (const auto ext : group.extensions)
                if (!ext.empty()) map->emplace(ext, group.weight);
        return map;
    }();
    return *table;
}

// Appending the separator makes a folder match only whole path components: /home/u/Doc becomes
// /home/u/Doc/ and so cannot claim /home/u/Documents/a. An empty path stays empty.
std::u16string WithSlash(std::u16string path) {
    if (!path.empty() && path.back() != u'/') path.push_back(u'/');
    return path;
}

}  // namespace

// Start menu and programs get the same folder, so the programs entry, which comes later in the
// prefix list, is never the first match.
PriorityFolders SessionPriorityFolders() {
    const std::string dataHome = AppDataFolder();
    const std::u16string menu = Utf8ToUtf16Lossless(dataHome + "/applications");
    PriorityFolders folders;
    folders.commonStartMenu = u"/usr/share/applications";
    folders.desktop = Utf8ToUtf16Lossless(UserDirectory("DESKTOP", "Desktop"));
    folders.startMenu = menu;
    folders.documents = Utf8ToUtf16Lossless(UserDirectory("DOCUMENTS", "Documents"));
    folders.programs = menu;
    folders.startup = Utf8ToUtf16Lossless(ConfigFolder() + "/autostart");
    return folders;
}

// Each folder carries {deep, direct} weights. The list keeps this order, and ComputeRecordPriority
// stops at the first matching prefix, so an earlier folder wins over a later one that also
// contains the path.
std::vector<PriorityPrefix> BuildPriorityPrefixes(const PriorityFolders& folders) {
    const std::pair<const std::u16string*, std::pair<int32_t, int32_t>> order[] = {
        {&folders.commonStartMenu, {21, 20}}, {&folders.desktop, {19, 1}},
        {&folders.startMenu, {18, 1}},        {&folders.documents, {17, 1}},
        {&folders.programs, {16, 1}},         {&folders.startup, {14, 1}},
    };
    std::vector<PriorityPrefix> prefixes;
    for (const auto& [folder, weights] : order) {
        // An empty folder would be a prefix of every path; "/" alone would rank the whole disk.
        if (folder->empty() || *folder == u"/") continue;
        prefixes.push_back({WithSlash(*folder), weights.first, weights.second});
    }
    return prefixes;
}

int32_t ExtensionWeight(std::u16string_view lowerExtension) {
    const auto& table = WeightTable();
    const auto it = table.find(lowerExtension);
    return it == table.end() ? 0 : it->second;
}

int32_t ComputeRecordPriority(const std::vector<PriorityPrefix>& prefixes,
                              std::u16string_view fullPath, std::u16string_view name,
                              bool isDirectory) {
    int32_t w = 0;
    for (const auto& prefix : prefixes) {
        // Ordinal, case-sensitive comparison. A folder's own path, written without the slash, is
        // shorter than its prefix and matches nothing.
        if (fullPath.substr(0, prefix.path.size()) != prefix.path) continue;
        std::u16string_view rest = fullPath.substr(prefix.path.size());
        // The first character of the remainder is dropped before looking for '/'. For
        // /home/u/Desktop/old/report.docx the remainder old/report.docx still has a slash, so it
        // gets the deep weight 19, while report.docx has none and gets the direct weight 1.
        if (!rest.empty()) rest.remove_prefix(1);
        w = rest.find(u'/') != std::u16string_view::npos ? prefix.deep : prefix.direct;
        break;
    }
    // A folder adds 1 whatever its name; a file adds its extension's weight, which is 0 for an
    // unlisted or missing extension.
    if (isDirectory) return w + 1;
    return w + ExtensionWeight(GetExtension(name, 1));
}

int32_t ComputeRecordPriority(std::u16string_view fullPath, std::u16string_view name,
                              bool isDirectory) {
    // Built on the first call and kept for the rest of the process, so session folders that change
    // later are not seen.
    static const std::vector<PriorityPrefix> prefixes =
        BuildPriorityPrefixes(SessionPriorityFolders());
    return ComputeRecordPriority(prefixes, fullPath, name, isDirectory);
}

}  // namespace tolvane
