#include "util/id_list.h"

#include <algorithm>
#include <unordered_map>

namespace tolvane {

size_t EraseFirstOccurrences(std::vector<int32_t>& list, const std::vector<int32_t>& ids) {
    if (ids.empty()) return 0;
    // A few ids (one file changed at a time): a plain search per id beats a lookup per entry.
    if (ids.size() <= 4) {
        size_t erased = 0;
        for (const int32_t id : ids) {
            const auto it = std::find(list.begin(), list.end(), id);
            if (it == list.end()) continue;
            list.erase(it);
            ++erased;
        }
        return erased;
    }
    std::unordered_map<int32_t, int32_t> left;  // occurrences of each id still to go
    for (const int32_t id : ids)
        ++left[id];
    return std::erase_if(list, [&](int32_t id) {
        const auto it = left.find(id);
        if (it == left.end() || it->second == 0) return false;
        --it->second;
        return true;
    });
}

}  // namespace tolvane
