#include "app/index/build/path_tree.h"

#include <algorithm>

namespace tolvane {
namespace {

// Weight of a byte in UTF-16 order. Lead bytes 0xEE and 0xEF start U+E000..U+FFFF, which UTF-16
// places after the surrogate pairs that lead bytes 0xF0..0xF4 stand for; every other byte keeps
// its place. The mapping stays one-to-one, so invalid byte sequences still order consistently.
inline unsigned Weight(unsigned char c) {
    return (c == 0xEE || c == 0xEF) ? 0x100u + c : c;
}

}  // namespace

int CompareAsUtf16(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            const unsigned wa = Weight(static_cast<unsigned char>(a[i]));
            const unsigned wb = Weight(static_cast<unsigned char>(b[i]));
            return wa < wb ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

PathTreeFolder& PathTreeFolder::Child(std::string_view name) {
    auto it = children.find(name);
    if (it == children.end()) {
        auto node = std::make_unique<PathTreeFolder>();
        node->path.reserve(path.size() + name.size() + 1);
        node->path.append(path).append(name).push_back('/');
        it = children.emplace(std::string(name), std::move(node)).first;
    }
    return *it->second;
}

}  // namespace tolvane
