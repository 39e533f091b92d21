/*
 * Binary search over an ascending array that remembers the closest element it probed, so even a
 * miss returns a starting point near the insertion place.
 */
#include "util/nearest_value.h"

#include <limits>

namespace tolvane {

bool FindNearestInt(std::span<const int32_t> values, int32_t value, int32_t& index) {
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(values.size()) - 1;
    // Distances span the whole int32 range (hashes are full 32-bit values), so they are 64-bit.
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    int64_t best = 0;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const int64_t e = values[static_cast<size_t>(mid)];
        // With {-2147483644, 2147483000} and value 2147483642, the first probe (index 0) gives
        // distance 4294967286, which would wrap in 32 bits. The second probe (index 1) gives 642,
        // which wins.
        const int64_t distance = e > value ? e - value : value - e;
        // The strict comparison keeps the earlier probe when two distances tie.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = mid;
        }
        if (e < value) {
            lo = mid + 1;
        } else if (e > value) {
            hi = mid - 1;
        } else {
            index = static_cast<int32_t>(mid);
            return true;
        }
    }
    index = static_cast<int32_t>(best);
    return false;
}

}  // namespace tolvane
