// Running out of memory ends the program with a clear word instead of an abort deep inside an
// allocator, an uncaught exception or a crash: one line on standard error naming what the thread
// was doing ("Tolvane: out of memory while listing folders ..."), then the process ends at once
// with kOutOfMemoryExitCode. Nothing is saved on the way: the database on disk is only ever
// replaced whole, so it stays as the last save left it.
//
// Thread-safe. The end itself allocates nothing, so it works with no memory left.
#pragma once

namespace tolvane {

inline constexpr int kOutOfMemoryExitCode = 3;

// Names what the calling thread does while the object lives (a text with static storage, such as
// "building the index"); the end names the innermost one of the thread that ran out. Not copyable.
class MemoryActivity {
  public:
    explicit MemoryActivity(const char* what);
    ~MemoryActivity();
    MemoryActivity(const MemoryActivity&) = delete;
    MemoryActivity& operator=(const MemoryActivity&) = delete;

  private:
    const char* previous_;
};

// Writes the line ("Tolvane: out of memory while <activity>[: detail]; ...") and ends the process.
[[noreturn]] void EndForLackOfMemory(const char* detail = nullptr);

// For an allocator's report that it could not get memory: counts it, and ends the process when
// the address space the process may use (RLIMIT_AS) is nearly used up, so that the failure is
// not met again by code that cannot take it (a library that logs the failure with memory it does
// not have). Returns otherwise: one oversized request that fails where plenty is left is the
// caller's to refuse.
void OnAllocationRefused();

// How many allocations were refused so far. A reader that failed while this count grew cannot
// tell damaged input from memory it did not get.
unsigned long long RefusedAllocations();

// Installs the end for what escapes a thread or main unhandled: std::bad_alloc, and a
// std::system_error for want of resources (a thread that could not be started). Any other
// unhandled exception keeps the standard behaviour. Call once at the start of main.
void InstallOutOfMemoryEnd();

}  // namespace tolvane
