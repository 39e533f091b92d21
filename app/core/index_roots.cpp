#include "app/core/index_roots.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>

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

std::vector<MountInfo> ParseMountInfo(std::string_view text) {
    std::vector<MountInfo> mounts;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // id parent major:minor root mount-point options [optional fields...] - type source ...
        std::vector<std::string_view> fields;
        for (size_t at = 0; at < line.size();) {
            while (at < line.size() && line[at] == ' ')
                ++at;
            size_t stop = at;
            while (stop < line.size() && line[stop] != ' ')
                ++stop;
            if (stop > at) fields.push_back(line.substr(at, stop - at));
            at = stop;
        }
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 6 || dash + 1 >= fields.size()) continue;
        mounts.push_back({Unescape(fields[3]), Unescape(fields[4]), std::string(fields[dash + 1]),
                          std::string(fields[0]) + " " + std::string(fields[2]),
                          std::string(fields[1])});
    }
    return mounts;
}

dev_t DeviceOfFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

namespace {

// Whether the file-system path `inner` is `outer` or lies below it.
bool HoldsPath(std::string_view outer, std::string_view inner) {
    if (outer == "/" || outer == inner) return true;
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

std::string ReadWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::vector<std::u16string> ParseIndexRoots(std::string_view mountInfoText,
                                            const MountDevice& deviceOf) {
    struct Candidate {
        std::string mountPoint;
        std::string root;
        dev_t device;
    };
    std::vector<Candidate> candidates;
    for (const MountInfo& m : ParseMountInfo(mountInfoText)) {
        if (std::find(kLocalDiskTypes.begin(), kLocalDiskTypes.end(), m.type) ==
            kLocalDiskTypes.end())
            continue;
        std::string mount = m.mountPoint;
        if (mount.empty() || mount.front() != '/') continue;
        while (mount.size() > 1 && mount.back() == '/')
            mount.pop_back();
        const bool known = std::any_of(candidates.begin(), candidates.end(),
                                       [&](const Candidate& c) { return c.mountPoint == mount; });
        if (known) continue;
        candidates.push_back({mount, m.root, deviceOf(mount)});
    }
    // "/" first, the others in table order; then that order decides between equal parts.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const Candidate& c) { return c.mountPoint == "/"; });
    std::vector<std::u16string> roots;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i];
        bool covered = false;
        for (size_t j = 0; j < candidates.size() && !covered; ++j) {
            const Candidate& o = candidates[j];
            if (j == i || o.device == 0 || o.device != c.device) continue;
            covered = o.root == c.root ? j < i : HoldsPath(o.root, c.root);
        }
        if (!covered) roots.push_back(Utf8ToUtf16Lossless(c.mountPoint));
    }
    return roots;
}

std::vector<std::u16string> ListLogicalDrives() {
    return ParseIndexRoots(ReadMountTable());
}

std::string ReadMountTable() {
    return ReadWholeFile("/proc/self/mountinfo");
}

const MountInfo* MountHolding(const std::vector<MountInfo>& mounts, std::string_view path) {
    const auto number = [](const MountInfo& m) { return m.id.substr(0, m.id.find(' ')); };
    // The mounts at "/" that no other mount at "/" is mounted on: the last of them is on top.
    const MountInfo* current = nullptr;
    for (const MountInfo& m : mounts) {
        if (m.mountPoint == "/" && (current == nullptr || m.parent == number(*current)))
            current = &m;
    }
    // Each step goes to a mount on the current one; at most one step per mount.
    for (size_t step = 0; current != nullptr && step < mounts.size(); ++step) {
        const std::string here = number(*current);
        const MountInfo* over = nullptr;  // mounted at the current one's own point, over it
        const MountInfo* inside = nullptr;
        for (const MountInfo& m : mounts) {
            if (&m == current || m.parent != here || !HoldsPath(m.mountPoint, path)) continue;
            if (m.mountPoint == current->mountPoint) {
                over = &m;
            } else if (inside == nullptr || m.mountPoint.size() >= inside->mountPoint.size()) {
                inside = &m;
            }
        }
        const MountInfo* next = over != nullptr ? over : inside;
        if (next == nullptr) break;
        current = next;
    }
    return current;
}

MountTableWatch::MountTableWatch()
    : fd_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

MountTableWatch::~MountTableWatch() {
    if (fd_ >= 0) close(fd_);
}

bool MountTableWatch::Changed() {
    if (fd_ < 0) return false;
    // The kernel marks the table's file with POLLPRI (and POLLERR) after each change, once per
    // poll that sees it.
    pollfd p{fd_, POLLPRI, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
}

std::vector<std::string> MountPoints() {
    std::vector<std::string> points;
    for (MountInfo& m : ParseMountInfo(ReadWholeFile("/proc/self/mountinfo")))
        points.push_back(std::move(m.mountPoint));
    return points;
}

}  // namespace tolvane
