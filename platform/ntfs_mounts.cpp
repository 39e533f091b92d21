/*
 * Turns mount-table text into device, mount-point and type entries and picks the device behind one
 * folder. ParseMountTable splits lines on newlines and fields on blanks or tabs and decodes
 * escapes through Unescape; FindNtfsDevice scans the parsed entries from the last one back and
 * hands fuseblk devices to the caller's signature check.
 */
#include "platform/ntfs_mounts.h"

#include <algorithm>

#include "platform/ntfs_volume.h"

namespace tolvane {
namespace {

// Decodes the \ooo escapes the kernel writes for blanks, tabs, newlines and backslashes.
std::string Unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape is a backslash and three octal digits, the first at most 3 so the value fits a
        // byte: \040 gives 4*8 = 32, a blank. Otherwise, even near the end of the field, the
        // backslash is copied as is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                               (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

}  // namespace

std::vector<MountEntry> ParseMountTable(std::string_view text) {
    std::vector<MountEntry> mounts;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        std::string_view fields[3];
        int n = 0;
        size_t pos = 0;
        // Only the first three fields are split off; options and counters after them are never
        // read, and the type is kept unescaped.
        while (n < 3) {
            pos = line.find_first_not_of(" \t", pos);
            if (pos == std::string_view::npos) break;
            const size_t stop = std::min(line.find_first_of(" \t", pos), line.size());
            fields[n++] = line.substr(pos, stop - pos);
            pos = stop;
        }
        if (n < 3) continue;
        mounts.push_back({Unescape(fields[0]), Unescape(fields[1]), std::string(fields[2])});
    }
    return mounts;
}

bool DeviceHasNtfsBootSector(const std::string& path) {
    std::unique_ptr<NtfsSource> source = OpenNtfsSourceFile(path, nullptr);
    return source && HasNtfsBootSector(*source);
}

std::string FindNtfsDevice(std::string_view mount_table, std::string_view mount_point,
                           const std::function<bool(const std::string&)>& has_signature) {
    const std::vector<MountEntry> mounts = ParseMountTable(mount_table);
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
        if (it->mount_point != mount_point) continue;
        // The last mount on the folder hides the ones before it.
        if (it->device.empty() || it->device[0] != '/') return "";
        if (it->type == "ntfs3" || it->type == "ntfs") return it->device;
        // An empty has_signature means no fuseblk mount is accepted.
        if (it->type == "fuseblk" && has_signature && has_signature(it->device)) return it->device;
        return "";
    }
    return "";
}

}  // namespace tolvane
