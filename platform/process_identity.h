// What tells one running process from another that later gets the same id, and how the process
// is numbered in the process-id namespaces it lives in. Plain reads of /proc.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// When the process started, in clock ticks after boot (/proc/<pid>/stat, field 22); 0 when there
// is no such process or it cannot be read. Two processes that carry one id at different times
// have different start times.
uint64_t ProcessStartTime(int64_t processId);

// The process's id in its own namespace and in each namespace above it, outermost first, as the
// NSpid line of /proc/<pid>/status lists them: {processId} for a process of our own namespace,
// {processId, 2} for one that is number 2 inside a sandbox. Empty when it cannot be read; just
// {processId} on a kernel without that line.
std::vector<int64_t> ProcessNamespaceIds(int64_t processId);

// This machine's name as programs name their machine in their windows (gethostname); empty when
// it cannot be read.
std::string ThisMachineName();

}  // namespace tolvane
