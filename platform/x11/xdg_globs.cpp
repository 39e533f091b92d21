#include "platform/x11/xdg_globs.h"

#include <map>
#include <string_view>

namespace tolvane {
namespace {

constexpr std::string_view kNoGlobs = "__NOGLOBS__";

// "weight:type:pattern[:flags...]" -> type and pattern; false for a comment or a broken line.
bool SplitGlobLine(std::string_view line, std::string_view& type, std::string_view& pattern) {
    if (line.empty() || line.front() == '#') return false;
    const size_t first = line.find(':');
    if (first == std::string_view::npos) return false;
    const size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    type = line.substr(first + 1, second - first - 1);
    pattern = line.substr(second + 1);
    pattern = pattern.substr(0, pattern.find(':'));
    return !type.empty() && !pattern.empty();
}

// The extension of "*.<extension>" with no wildcard after the dot; empty for any other pattern.
std::string_view SimpleExtension(std::string_view pattern) {
    if (pattern.size() <= 2 || pattern.substr(0, 2) != "*.") return {};
    const std::string_view extension = pattern.substr(2);
    if (extension.find_first_of("*?") != std::string_view::npos) return {};
    return extension;
}

}  // namespace

std::set<std::string> SimpleGlobExtensions(const std::vector<std::string>& globLists) {
    // Type -> the list (by its place) whose patterns hold for it.
    std::map<std::string, size_t, std::less<>> owner;
    std::set<std::string> extensions;
    for (size_t list = 0; list < globLists.size(); ++list) {
        std::string_view text = globLists[list];
        while (!text.empty()) {
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            std::string_view type;
            std::string_view pattern;
            if (!SplitGlobLine(line, type, pattern)) continue;
            const auto found = owner.find(type);
            if (found == owner.end()) {
                owner.emplace(std::string(type), list);
            } else if (found->second != list) {
                continue;  // a more important folder decides this type's patterns
            }
            if (pattern == kNoGlobs) continue;
            const std::string_view extension = SimpleExtension(pattern);
            if (!extension.empty()) extensions.emplace(extension);
        }
    }
    return extensions;
}

}  // namespace tolvane
