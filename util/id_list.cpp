#include "util/id_list.h"

#include <algorithm>
#include <unordered_map>

namespace tolvane {

size_t EraseFirstOccurrences(std::vector<int32_t>& list, const std::vector<int32_t>& ids,
                             size_t* prefix) {
    if (ids.empty()) return 0;
    size_t front = prefix != nullptr ? *prefix : 0;
    // A few ids (one file changed at a time): a plain search per id beats a lookup per entry.
    if (ids.size() <= 4) {
        size_t erased = 0;
        for (const int32_t id : ids) {
            const auto it = std::find(list.begin(), list.end(), id);
            if (it == list.end()) continue;
            if (static_cast<size_t>(it - list.begin()) < front) --front;
            list.erase(it);
            ++erased;
        }
        if (prefix != nullptr) *prefix = front;
        return erased;
    }
    std::unordered_map<int32_t, int32_t> left;  // occurrences of each id still to go
    for (const int32_t id : ids)
        ++left[id];
    size_t kept = 0;
    size_t keptInFront = 0;
    for (size_t at = 0; at < list.size(); ++at) {
        const int32_t id = list[at];
        const auto it = left.find(id);
        if (it != left.end() && it->second != 0) {
            --it->second;
            continue;
        }
        if (at < front) ++keptInFront;
        list[kept++] = id;
    }
    const size_t erased = list.size() - kept;
    list.resize(kept);
    if (prefix != nullptr) *prefix = keptInFront;
    return erased;
}

}  // namespace tolvane
