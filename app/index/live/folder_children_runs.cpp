/*
 * Writes one folder's ascending child ids as runs of consecutive ids in base-128 numbers, or, when
 * out is null, only counts their bytes, so a caller can size the space and then write into it.
 */
#include "app/index/live/folder_children_runs.h"

namespace tolvane::folder_runs {

size_t Pack(int32_t folder, std::span<const int32_t> ids, uint8_t* out) {
    size_t bytes = 0;
    const auto put = [&bytes, &out](uint64_t value) {
        bytes += NumberBytes(value);
        if (out != nullptr) out = PutNumber(out, value);
    };
    int64_t next = folder;
    bool first = true;
    for (size_t k = 0; k < ids.size();) {
        const int64_t start = ids[k];
        size_t end = k + 1;
        // The run grows while each id is at most one past the one before, so a repeated id stays
        // in the run.
        while (end < ids.size() && int64_t{ids[end]} <= int64_t{ids[end - 1]} + 1)
            ++end;
        const int64_t length = int64_t{ids[end - 1]} + 1 - start;  // repeated ids count once
        const int64_t distance = start - next;
        // For folder 10 with children 12, 13 and 14, the distance is 2 and the head is 4, written
        // as 9, then the length less 2, which is 1.
        const uint64_t head =
            first ? (distance < 0 ? static_cast<uint64_t>(-distance) * 2 - 1
                                  : static_cast<uint64_t>(distance) * 2)
                  : static_cast<uint64_t>(distance);
        put(head * 2 + (length > 1 ? 1 : 0));
        if (length > 1) put(static_cast<uint64_t>(length - 2));
        next = start + length;
        first = false;
        k = end;
    }
    return bytes;
}

}  // namespace tolvane::folder_runs
