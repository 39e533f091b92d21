// Edits of lists of record ids (the result list, the sort order). Pure functions; the caller
// holds whatever lock guards the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane {

// Takes out of `list` the first occurrence of each id of `ids` (an id listed twice takes two), in
// one pass, keeping the order of the rest; what removing them one by one would leave. Returns how
// many were taken out.
size_t EraseFirstOccurrences(std::vector<int32_t>& list, const std::vector<int32_t>& ids);

}  // namespace tolvane
