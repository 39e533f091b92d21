#include "app/core/index_roots.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/text_codec.h"

namespace tolvane {

namespace {

// Disk file systems worth indexing; pseudo, memory, overlay, image and network file systems
// are left out.
constexpr std::array<std::string_view, 12> kLocalDiskTypes = {"ext2",  "ext3",  "ext4",    "xfs",
                                                              "btrfs", "f2fs",  "vfat",    "exfat",
                                                              "ntfs",  "ntfs3", "fuseblk", "zfs"};

// Undoes the kernel's octal escapes (space, tab, newline, backslash) of a mounts field.
std::string Unescape(std::string_view field) {
    const auto isOct = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOct(field[i + 1]) &&
            isOct(field[i + 2]) && isOct(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

}  // namespace

std::vector<std::u16string> ParseIndexRoots(std::string_view mountsText) {
    std::vector<std::u16string> roots;
    bool haveSlash = false;
    size_t pos = 0;
    while (pos < mountsText.size()) {
        size_t end = mountsText.find('\n', pos);
        if (end == std::string_view::npos) end = mountsText.size();
        const std::string_view line = mountsText.substr(pos, end - pos);
        pos = end + 1;

        std::array<std::string_view, 3> fields;
        size_t count = 0;
        size_t at = 0;
        while (count < fields.size() && at < line.size()) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
                ++at;
            size_t stop = at;
            while (stop < line.size() && line[stop] != ' ' && line[stop] != '\t')
                ++stop;
            if (stop > at) fields[count++] = line.substr(at, stop - at);
            at = stop;
        }
        if (count < 3) continue;
        if (std::find(kLocalDiskTypes.begin(), kLocalDiskTypes.end(), fields[2]) ==
            kLocalDiskTypes.end())
            continue;
        std::string mount = Unescape(fields[1]);
        if (mount.empty() || mount.front() != '/') continue;
        while (mount.size() > 1 && mount.back() == '/')
            mount.pop_back();
        std::u16string root = Utf8ToUtf16Lossless(mount);
        if (std::find(roots.begin(), roots.end(), root) != roots.end()) continue;
        if (root == u"/") haveSlash = true;
        roots.push_back(std::move(root));
    }
    if (haveSlash) {
        auto it = std::find(roots.begin(), roots.end(), u"/");
        std::rotate(roots.begin(), it, it + 1);
    }
    return roots;
}

std::vector<std::u16string> ListLogicalDrives() {
    std::ifstream in("/proc/self/mounts", std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return ParseIndexRoots(text.str());
}

}  // namespace tolvane
