// Binary search in an ascending int32 array that, on a miss, names the nearest element it met, so
// that a caller looking for an insertion place walks from there instead of searching again.
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <span>

namespace tolvane {

// True with `index` at an element equal to `value`. Otherwise false with `index` at the element
// closest to `value` among those the search visited (the first met on a tie), 0 for an empty
// array; the caller walks left or right from there to the exact place.
bool FindNearestInt(std::span<const int32_t> values, int32_t value, int32_t& index);

}  // namespace tolvane
