// What a child that the program's process forks without exec (a plug-in's helper, say) must not
// keep of the program. Such a child shares the program's open file descriptions: a lock taken on
// one with flock is held as long as any process keeps a descriptor of it, so a child that outlives
// the program would keep the program's single-instance and database locks, and every later start
// would find them taken. It also inherits the program's signal handlers, which report to the
// program (its SIGTERM handler writes to the program's own pipe), so that `kill` would not end it.
//
// A child that outlives the program would likewise keep its display connection open, and with it
// the program's windows and tray icon on the screen.
//
// Each part of the program that holds such a thing registers it here; in every child forked
// from then on (fork(), through pthread_atfork) the descriptors are closed, which leaves the lock
// (or the connection) with the parent alone, and the signals get back the action they had before
// the program took them. exec and posix_spawn need none of this (the descriptors are close-on-exec, the handlers
// go with the program's code); a raw clone system call is not seen.
//
// Thread-safe; the child's side uses only what a forked child of a threaded process may use
// (close, sigaction, atomics).
#pragma once

#include <signal.h>

namespace tolvane {

// Closes `fd` in every child forked from now on, until ForgetInForkedChild(fd). Up to 32
// descriptors at once; further ones are not closed there.
void CloseInForkedChild(int fd);
// Before the parent closes `fd` (its number may be used again for something else).
void ForgetInForkedChild(int fd);

// Gives `signal` the action `previous` in every child forked from now on, until
// ForgetSignalInForkedChild(signal): for a handler the program installed over `previous`.
void RestoreSignalInForkedChild(int signal, const struct sigaction& previous);
void ForgetSignalInForkedChild(int signal);

// Records the calling process as the program's own (once, at its start).
void MarkProgramProcess();
// True in a process other than the one MarkProgramProcess recorded (a forked child); false
// before any was recorded.
bool InForkedChild();

}  // namespace tolvane
