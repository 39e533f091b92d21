// Short scheduler turns for threads that sleep most of the time and, once woken, stand between a
// keystroke and its answer (the query thread, the scan's workers).
//
// On a machine whose processors are all busy, a thread that wakes waits for a processor until
// the running thread's turn ends (several milliseconds of ordinary turns); one that asked for
// short turns gets the processor soon after it wakes. Its share of processor time stays the
// same: it is only cut into shorter turns. Any user may ask; no priority is raised.
// Thread-safe: acts on the calling thread only.
#pragma once

namespace tolvane {

// Asks for short turns for the calling thread, once per thread; later calls do nothing. True
// when the kernel took the request (kernels before 6.12 ignore the length, or refuse).
bool AskForShortTurns();

}  // namespace tolvane
