// The floor of a name query: how fast this machine can find a substring in the same names when
// they lie in one buffer, one per line, with nothing else to do. Benchmarks set a scan's time
// beside it to show how close the engine comes to the machine.
//
// Thread-safe: a pure function; it runs on the shared worker pool.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvane {

// The lines of `lines` ("\n"-separated; the last may lack its "\n") that hold `needle` (not
// empty, no "\n"), A-Z folded to a-z on both sides unless caseSensitive. `lines` must be followed
// by 64 readable bytes. The work is split on line boundaries over SharedWorkers().
int64_t CountLinesHolding(std::string_view lines, std::string_view needle, bool caseSensitive);

}  // namespace tolvane
