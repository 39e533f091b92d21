// Ending a process the user picked, safely: a process id recorded earlier may have been given to
// another process since, and the ids 0 and below (process groups, every process) and our own
// never name a program to end.
//
// Thread-safe: plain system calls and reads of /proc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::procops {

// The program a running process is, named as the host names the source program (the executable
// path; for a Windows program under Wine, the Windows executable); empty when the process is gone
// or not ours to look at.
std::u16string ProgramOfProcess(int64_t processId);

// Ends the process at once (SIGKILL: a program that hangs cannot delay or refuse it) when it
// still is the process that started at `startTime` (ProcessStartTime) and runs `program`. The
// process is held by a process file descriptor from before the checks to the signal, so a
// process that ends meanwhile is never mistaken for the one that takes its id. False, with
// nothing sent, when the id is 0 or below or our own, the start time is 0 or another, `program`
// is empty or another, the process is gone, or we may not end it.
bool TerminateProgram(int64_t processId, uint64_t startTime, std::u16string_view program);

}  // namespace tolvane::procops
