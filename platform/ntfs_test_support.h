// Test helpers around the NTFS fixture image (tools/make_ntfs_fixture.sh): loading the image
// and its list of paths, a source that serves a byte vector the test keeps and can fail reads,
// and rendering entries as the list's lines. Header-only; included by tests only.
#pragma once

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ntfs_volume.h"
#include "platform/text_codec.h"

#ifndef TOLVANE_PLATFORM_TESTDATA
#error "TOLVANE_PLATFORM_TESTDATA must name platform/testdata"
#endif

namespace tolvane::ntfs_test {

inline std::string FixtureFolder() {
    return TOLVANE_PLATFORM_TESTDATA "/ntfs/";
}

// The fixture image, decompressed; empty when it cannot be read.
inline std::vector<uint8_t> LoadFixtureImage() {
    std::vector<uint8_t> bytes;
    gzFile file = gzopen((FixtureFolder() + "volume.img.gz").c_str(), "rb");
    if (!file) return bytes;
    uint8_t chunk[1 << 16];
    int n = 0;
    while ((n = gzread(file, chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    if (n < 0) bytes.clear();
    gzclose(file);
    return bytes;
}

// The lines "d|f FLAGS /path" the fixture script recorded, sorted.
// Writes the fixture image's first 4096 bytes (its boot sector, what a device check reads) to a
// new temporary file and returns its path; empty when it could not.
inline std::string WriteFixtureBootSector() {
    const std::vector<uint8_t> image = LoadFixtureImage();
    char path[] = "/tmp/tolvane-ntfs-XXXXXX";
    const int fd = image.size() >= 4096 ? mkstemp(path) : -1;
    if (fd < 0) return {};
    const bool written = write(fd, image.data(), 4096) == 4096;
    close(fd);
    if (!written) std::remove(path);
    return written ? path : std::string();
}

inline std::vector<std::string> LoadFixturePaths() {
    std::vector<std::string> lines;
    std::ifstream in(FixtureFolder() + "volume-paths.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Serves a byte vector owned by the test, so a test can damage and repair it between reads.
// Reads that touch bytes at or after `fail_from` fail, like a device with a bad stretch.
class ViewSource final : public NtfsSource {
  public:
    explicit ViewSource(const std::vector<uint8_t>* bytes, uint64_t fail_from = UINT64_MAX)
        : bytes_(bytes), fail_from_(fail_from) {}
    uint64_t Size() const override { return bytes_->size(); }
    bool ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        if (offset > bytes_->size() || out.size() > bytes_->size() - offset) return false;
        if (offset + out.size() > fail_from_) return false;
        std::copy_n(bytes_->data() + offset, out.size(), out.data());
        return true;
    }

  private:
    const std::vector<uint8_t>* bytes_;
    uint64_t fail_from_;
};

// The path of every entry ("/Docs/readme.txt"), in the order of `entries`, rebuilt from the
// parent references up to the root; an entry whose chain does not reach the root gets "?" in
// front.
inline std::vector<std::string> EntryPaths(const std::vector<NtfsEntry>& entries,
                                           uint64_t root_reference) {
    std::unordered_map<uint64_t, const NtfsEntry*> by_reference;
    for (const NtfsEntry& e : entries)
        by_reference[e.file_reference] = &e;
    std::vector<std::string> paths;
    for (const NtfsEntry& e : entries) {
        std::string path = "/" + Utf16ToUtf8(e.name);
        uint64_t parent = e.parent_reference;
        for (int depth = 0; parent != root_reference; ++depth) {
            auto it = by_reference.find(parent);
            if (it == by_reference.end() || depth > 1000) {
                path = "?" + path;
                break;
            }
            path = "/" + Utf16ToUtf8(it->second->name) + path;
            parent = it->second->parent_reference;
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

// Renders entries as the fixture list's lines, sorted.
inline std::vector<std::string> DescribeEntries(const std::vector<NtfsEntry>& entries,
                                                uint64_t root_reference) {
    const std::vector<std::string> paths = EntryPaths(entries, root_reference);
    std::vector<std::string> lines;
    for (size_t i = 0; i < entries.size(); ++i) {
        const NtfsEntry& e = entries[i];
        std::string flags;
        if (e.attributes & 0x2) flags += 'h';
        if (e.attributes & 0x4) flags += 's';
        if (flags.empty()) flags = "-";
        lines.push_back(std::string(e.attributes & 0x10 ? "d " : "f ") + flags + " " + paths[i]);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// One line of the stat list the fixture script recorded through the mount.
struct StatLine {
    int64_t size = 0;
    int64_t seconds = 0;  // since 1970, rounded down
    int32_t nanoseconds = 0;
    char type = '?';  // find's %y: f, d, l
};

// The stat list "SIZE SECONDS.FRACTION TYPE /path" by path; empty when it cannot be read.
inline std::map<std::string, StatLine> LoadFixtureStat() {
    std::map<std::string, StatLine> lines;
    std::ifstream in(FixtureFolder() + "volume-stat.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        StatLine s;
        std::string time;
        fields >> s.size >> time >> s.type;
        std::string path;
        std::getline(fields >> std::ws, path);
        const size_t dot = time.find('.');
        if (!fields.eof() || dot == std::string::npos || path.empty()) return {};
        const bool negative = time[0] == '-';
        const int64_t whole = std::stoll(time.substr(negative, dot - negative));
        const int32_t fraction = std::stoi((time.substr(dot + 1) + "000000000").substr(0, 9));
        s.seconds = negative ? -whole : whole;
        s.nanoseconds = fraction;
        if (negative && fraction != 0) {
            s.seconds -= 1;
            s.nanoseconds = 1000000000 - fraction;
        }
        lines[path] = s;
    }
    return lines;
}

}  // namespace tolvane::ntfs_test
