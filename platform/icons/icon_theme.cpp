/*
 * Implements freedesktop-style icon lookup. The constructor loads index.theme files into a chain
 * (the named theme, its ancestors depth first, then hicolor) and collects the pixmaps folders.
 * Find walks that chain for each candidate name, first for a folder whose size rule covers the
 * asked size, then for the nearest one. Results, misses included, are cached per size and name
 * under a mutex, so after construction the chain is only read.
 */
#include "platform/icons/icon_theme.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/paths.h"

namespace tolvane {
namespace {

enum class DirType { Fixed, Scalable, Threshold };

struct ThemeDir {
    std::string sub;
    int size = 0;
    int scale = 1;
    int minSize = 0;
    int maxSize = 0;
    int threshold = 2;
    DirType type = DirType::Threshold;
};

struct Theme {
    std::string name;
    std::vector<std::string> roots;  // every base folder that holds this theme
    std::vector<ThemeDir> dirs;
    std::vector<std::string> inherits;
};

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads a positive decimal number below 100000 and ignores any text after its digits ("48px" gives
// 48). Anything else, blank text included, gives fallback.
int ToInt(const std::string& text, int fallback) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && v > 0 && v < 100000 ? static_cast<int>(v) : fallback;
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Splits on commas, trims each item and drops blank ones, so "a, ,b," gives a and b.
std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = Trim(item);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// Reads index.theme: the [Icon Theme] section's Directories and Inherits, and each directory's
// section. Returns false when no base folder has the theme.
bool LoadTheme(const std::vector<std::string>& bases, const std::string& name, Theme& theme) {
    // Every base that holds the theme becomes a root to search, in base order, but only the first
    // index.theme found is parsed.
    theme.name = name;
    std::string index;
    for (const auto& base : bases) {
        const std::string root = base + "/" + name;
        if (IsFile(root + "/index.theme")) {
            if (index.empty()) index = root + "/index.theme";
            theme.roots.push_back(root);
        }
    }
    if (index.empty()) return false;

    std::ifstream in(index);
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string line, section;
    while (std::getline(in, line)) {
        line = Trim(line);
        // Keys before the first header go into a section with no name, and a repeated key keeps
        // its last value.
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        sections[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    auto& head = sections["Icon Theme"];
    theme.inherits = SplitList(head["Inherits"]);
    std::vector<std::string> dirNames = SplitList(head["Directories"]);
    for (const auto& extra : SplitList(head["ScaledDirectories"]))
        dirNames.push_back(extra);
    for (const auto& sub : dirNames) {
        auto& keys = sections[sub];
        ThemeDir d;
        d.sub = sub;
        d.size = ToInt(keys["Size"], 0);
        // A directory without a valid Size is skipped. MinSize and MaxSize default to Size, so a
        // Scalable folder without them matches only its own size.
        if (d.size == 0) continue;
        d.scale = ToInt(keys["Scale"], 1);
        d.minSize = ToInt(keys["MinSize"], d.size);
        d.maxSize = ToInt(keys["MaxSize"], d.size);
        d.threshold = ToInt(keys["Threshold"], 2);
        const std::string type = keys["Type"];
        // Any type other than Fixed or Scalable, a missing one included, is Threshold.
        d.type = type == "Fixed"      ? DirType::Fixed
                 : type == "Scalable" ? DirType::Scalable
                                      : DirType::Threshold;
        if (d.scale == 1) theme.dirs.push_back(d);
    }
    return true;
}

// Whether the folder serves the size as is: a Threshold folder of size 32 with threshold 2 serves
// 30 to 34.
bool DirMatchesSize(const ThemeDir& d, int size) {
    switch (d.type) {
        case DirType::Fixed:
            return d.size == size;
        case DirType::Scalable:
            return d.minSize <= size && size <= d.maxSize;
        case DirType::Threshold:
            return d.size - d.threshold <= size && size <= d.size + d.threshold;
    }
    return false;
}

// How far the size lies outside the folder's range, 0 inside it. For a Fixed folder of 48, asking
// 16 gives 32.
int DirSizeDistance(const ThemeDir& d, int size) {
    switch (d.type) {
        case DirType::Fixed:
            return std::abs(d.size - size);
        case DirType::Scalable:
            if (size < d.minSize) return d.minSize - size;
            if (size > d.maxSize) return size - d.maxSize;
            return 0;
        case DirType::Threshold:
            if (size < d.size - d.threshold) return d.minSize - size;
            if (size > d.size + d.threshold) return size - d.maxSize;
            return 0;
    }
    return INT_MAX;
}

// First pass: the first size-matching folder in index order that holds the file under any root
// wins outright, png before svg.
std::string FindInTheme(const Theme& theme, const std::string& name, int size) {
    static const char* const kExts[] = {".png", ".svg"};
    for (const auto& d : theme.dirs) {
        if (!DirMatchesSize(d, size)) continue;
        for (const auto& root : theme.roots)
            for (const char* ext : kExts)
                if (std::string f = root + "/" + d.sub + "/" + name + ext; IsFile(f)) return f;
    }
    std::string best;
    int bestDistance = INT_MAX;
    // The second pass keeps only a strictly nearer folder, so on a tie the earlier folder wins,
    // and a folder no nearer than the best is skipped without touching the disk.
    for (const auto& d : theme.dirs) {
        const int distance = DirSizeDistance(d, size);
        if (distance >= bestDistance) continue;
        for (const auto& root : theme.roots)
            for (const char* ext : kExts)
                if (std::string f = root + "/" + d.sub + "/" + name + ext; IsFile(f)) {
                    best = std::move(f);
                    bestDistance = distance;
                    // Leaves both inner loops as soon as this folder has given a file.
                    goto next_dir;
                }
    next_dir:;
    }
    return best;
}

std::vector<std::string> DefaultBases() {
    std::vector<std::string> bases;
    const std::string home = HomeFolder();
    bases.push_back((home == "/" ? "" : home) + "/.icons");
    std::string dataHome = AppDataFolder();
    bases.push_back(dataHome + "/icons");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // An unset or empty XDG_DATA_DIRS falls back to the two standard share folders, and relative
    // entries are ignored.
    std::string list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
    std::stringstream in(list);
    std::string dir;
    while (std::getline(in, dir, ':'))
        if (!dir.empty() && dir[0] == '/') bases.push_back(dir + "/icons");
    return bases;
}

}  // namespace

struct IconTheme::Impl {
    std::vector<Theme> chain;  // the theme, what it inherits (depth first), then hicolor
    std::vector<std::string> pixmapDirs;
    std::mutex lock;
    std::map<std::string, std::string> found;  // "size/name" -> file ("" when none)
};

IconTheme::IconTheme(std::vector<std::string> bases, std::string name)
    : impl_(std::make_unique<Impl>()) {
    // Each theme is taken from the front of pending and its parents are put back at the front, so
    // the chain is depth first. With Mine inheriting Base, Base comes right after Mine.
    std::vector<std::string> pending{std::move(name)};
    std::vector<std::string> seen;
    while (!pending.empty()) {
        std::string next = pending.front();
        pending.erase(pending.begin());
        bool already = false;
        for (const auto& s : seen)
            already |= s == next;
        // seen stops inheritance cycles and repeats. hicolor is never added here, so it ends the
        // chain at most once. A theme no base holds is still marked seen and skipped.
        if (already || next == "hicolor") continue;
        seen.push_back(next);
        Theme theme;
        if (!LoadTheme(bases, next, theme)) continue;
        pending.insert(pending.begin(), theme.inherits.begin(), theme.inherits.end());
        impl_->chain.push_back(std::move(theme));
    }
    Theme hicolor;
    if (LoadTheme(bases, "hicolor", hicolor)) impl_->chain.push_back(std::move(hicolor));
    for (const auto& base : bases) {
        // "<share>/icons" -> "<share>/pixmaps"
        const auto slash = base.rfind('/');
        if (slash != std::string::npos)
            impl_->pixmapDirs.push_back(base.substr(0, slash) + "/pixmaps");
    }
}

IconTheme::~IconTheme() = default;

const IconTheme& IconTheme::Default() {
    static const IconTheme theme = [] {
        std::vector<std::string> bases = DefaultBases();
        std::string name = "hicolor";
        for (const auto& base : bases)
            if (IsFile(base + "/Adwaita/index.theme")) name = "Adwaita";
        return IconTheme(std::move(bases), std::move(name));
    }();
    return theme;
}

std::string IconTheme::Find(const std::vector<std::string>& names, int size) const {
    for (const auto& name : names) {
        // Empty names and names holding a slash are skipped, so no lookup can climb out of a theme
        // folder.
        if (name.empty() || name.find('/') != std::string::npos) continue;
        const std::string key = std::to_string(size) + "/" + name;
        {
            std::lock_guard hold(impl_->lock);
            if (auto it = impl_->found.find(key); it != impl_->found.end()) {
                // A cached miss (an empty file) moves on to the next name without searching again.
                if (!it->second.empty()) return it->second;
                continue;
            }
        }
        // The lock is released during the search, so two threads may search the same key at once,
        // and the later store wins.
        std::string file;
        for (const auto& theme : impl_->chain) {
            file = FindInTheme(theme, name, size);
            if (!file.empty()) break;
        }
        // Pixmap folders are tried only when no theme has the name, and size plays no part there.
        // The first folder and extension that holds the file wins.
        if (file.empty())
            for (const auto& dir : impl_->pixmapDirs)
                for (const char* ext : {".png", ".svg"})
                    if (file.empty() && IsFile(dir + "/" + name + ext))
                        file = dir + "/" + name + ext;
        std::lock_guard hold(impl_->lock);
        impl_->found[key] = file;
        if (!file.empty()) return file;
    }
    return {};
}

}  // namespace tolvane
