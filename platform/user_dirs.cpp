#include "platform/user_dirs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/paths.h"

namespace tolvane {

std::string ConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return WithoutTrailingSlash(xdg);
    return WithoutTrailingSlash(HomeFolder()) + "/.config";
}

std::string ParseUserDirectory(std::string_view dirsText, std::string_view name,
                               std::string_view home) {
    const std::string key = "XDG_" + std::string(name) + "_DIR=";
    std::string found;
    size_t pos = 0;
    while (pos < dirsText.size()) {
        size_t end = dirsText.find('\n', pos);
        if (end == std::string_view::npos) end = dirsText.size();
        std::string_view line = dirsText.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
        line = line.substr(1, line.size() - 2);
        std::string value;
        // "$HOME" stands only for the whole home folder: "$HOMEs" is no folder of it.
        if (line == "$HOME" || line.starts_with("$HOME/")) {
            value = std::string(home) + std::string(line.substr(5));
        } else if (!line.empty() && line.front() == '/') {
            value = std::string(line);
        } else {
            continue;
        }
        found = WithoutTrailingSlash(std::move(value));  // the last assignment wins
    }
    if (found == WithoutTrailingSlash(std::string(home))) return {};
    return found;
}

std::string UserDirectory(std::string_view name, std::string_view fallback) {
    const std::string home = WithoutTrailingSlash(HomeFolder());
    std::ifstream in(ConfigFolder() + "/user-dirs.dirs", std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        std::string dir = ParseUserDirectory(text.str(), name, home);
        if (!dir.empty()) return dir;
    }
    return (home == "/" ? "" : home) + "/" + std::string(fallback);
}

}  // namespace tolvane
