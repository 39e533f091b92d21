// Qt's own worker threads, which the program does not use itself.
//
// Qt's raster painter hands every fill taller than about a hundred lines (the list's scroll bar,
// a window's background) to Qt's global thread pool, split into stretches of 64 lines. Left as
// it is, the pool starts a thread per processor for such a fill and keeps each one for 30 seconds
// after its last stretch, every one with a stack and an allocator heap of its own: about a MiB of
// resident memory, for fills that take a fraction of a millisecond on one thread.
//
// Call on the UI thread, before the first window is painted.
#pragma once

namespace tolvane {

// The pool from now on: one thread at a time, ending two seconds after its last job.
void LimitQtWorkerThreads();

}  // namespace tolvane
