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
    // The list may hold millions (the sort order): most of its entries are passed over by a bit
    // of their own, not a lookup, where the ids lie close enough for those bits to be few.
    const auto range = std::minmax_element(ids.begin(), ids.end());
    const int64_t low = *range.first;
    const uint64_t span = static_cast<uint64_t>(int64_t{*range.second} - low) + 1;
    std::vector<uint64_t> marked;
    if (span <= std::max<uint64_t>(list.size(), 4096) * 8) {
        marked.assign((span + 63) / 64, 0);
        for (const int32_t id : ids) {
            const auto bit = static_cast<uint64_t>(int64_t{id} - low);
            marked[bit >> 6] |= uint64_t{1} << (bit & 63);
        }
    }
    const auto mayGo = [&](int32_t id) {
        if (marked.empty()) return true;
        const auto bit = static_cast<uint64_t>(int64_t{id} - low);
        return bit < span && ((marked[bit >> 6] >> (bit & 63)) & 1) != 0;
    };
    size_t toGo = ids.size();
    size_t kept = 0;
    size_t keptInFront = 0;
    size_t at = 0;
    for (; at < list.size() && toGo != 0; ++at) {
        const int32_t id = list[at];
        if (mayGo(id)) {
            const auto it = left.find(id);
            if (it != left.end() && it->second != 0) {
                --it->second;
                --toGo;
                continue;
            }
        }
        if (at < front) ++keptInFront;
        list[kept++] = id;
    }
    // Every id is out: the rest moves down as it is.
    if (at < front) keptInFront += std::min(front, list.size()) - at;
    std::copy(list.begin() + static_cast<ptrdiff_t>(at), list.end(),
              list.begin() + static_cast<ptrdiff_t>(kept));
    kept += list.size() - at;
    const size_t erased = list.size() - kept;
    list.resize(kept);
    if (prefix != nullptr) *prefix = keptInFront;
    return erased;
}

}  // namespace tolvane
