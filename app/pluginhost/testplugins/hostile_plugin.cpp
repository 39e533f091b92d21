// Plug-ins that harm the program while they load or at its end, for the end-to-end tests of
// plug-in files, built into tests/hostile_plugins (never among the plug-ins the other tests load):
// HOSTILE_CRASH writes to a protected page in GetPlugInfo; HOSTILE_HANG never returns from it;
// HOSTILE_EXIT calls exit(0) in it; HOSTILE_EXIT_LOAD calls it as the library loads (inside the
// loader, before GetPlugInfo); HOSTILE_EXIT_THREAD has a thread of its own call exit(0)
// while GetPlugInfo waits; HOSTILE_THREAD starts, as the library loads, a detached thread that
// runs the library's code until the process ends, and loads as a plug-in without information.
// HOSTILE_FORK forks twice in GetPlugInfo (on the UI thread): a child that sleeps on past the
// program's end, and the everyday helper child whose exec fails and that calls exit(127); it
// prints the helper's status. HOSTILE_ABORT_THREAD, HOSTILE_SEGV_THREAD and
// HOSTILE_QUICK_EXIT_THREAD start a thread that, a second after the load, calls abort(), writes
// to a protected page, or calls std::quick_exit(0).
#include <sys/mman.h>
#include <sys/wait.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "sdk/sdk.h"

namespace {

#if defined(HOSTILE_EXIT_THREAD)
void* EndTheProcess(void*) {
    std::fputs("hostile fixture: a thread of mine calls exit\n", stderr);
    std::exit(0);
}
#endif

#if defined(HOSTILE_EXIT_LOAD)
[[gnu::constructor]] void EndTheProcessWhileLoading() {
    std::fputs("hostile fixture: calling exit as I load\n", stderr);
    std::exit(0);
}
#endif

#if defined(HOSTILE_THREAD)
std::atomic<unsigned long> g_turns{0};

void* SleepForever(void*) {
    for (;;) {
        g_turns.fetch_add(1);
        usleep(10000);
    }
}

// As the library loads, before GetPlugInfo: a thread that lives in the library's code.
[[gnu::constructor]] void StartThread() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &SleepForever, nullptr) == 0) pthread_detach(thread);
    std::fputs("hostile fixture: my thread runs\n", stderr);
}
#endif

#if defined(HOSTILE_ABORT_THREAD) || defined(HOSTILE_SEGV_THREAD) || \
    defined(HOSTILE_QUICK_EXIT_THREAD)
void* EndLater(void*) {
    sleep(1);
#if defined(HOSTILE_ABORT_THREAD)
    std::fputs("hostile fixture: a thread of mine aborts\n", stderr);
    std::abort();
#elif defined(HOSTILE_SEGV_THREAD)
    std::fputs("hostile fixture: a thread of mine faults\n", stderr);
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
#else
    std::fputs("hostile fixture: a thread of mine calls quick_exit\n", stderr);
    std::quick_exit(0);
#endif
    return nullptr;
}
#endif

#if defined(HOSTILE_FORK)
void ForkChildren() {
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        for (;;)
            pause();
    }
    std::fprintf(stderr, "hostile fixture: my child %d sleeps\n", static_cast<int>(sleeper));
    const pid_t helper = fork();
    if (helper == 0) {
        char name[] = "tolvane-no-such-helper";
        char* arguments[] = {name, nullptr};
        execvp(name, arguments);
        std::exit(127);
    }
    int status = 0;
    waitpid(helper, &status, 0);
    std::fprintf(stderr, "hostile fixture: the helper ended with status %d\n",
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}
#endif

}  // namespace

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver) {
#if defined(HOSTILE_CRASH)
    std::fputs("hostile fixture: crashing\n", stderr);
    // A page that may not be written: a real fault (a sanitizer reports a null pointer first).
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
#elif defined(HOSTILE_HANG)
    std::fputs("hostile fixture: never returning\n", stderr);
    for (;;)
        pause();
#elif defined(HOSTILE_EXIT)
    std::fputs("hostile fixture: calling exit\n", stderr);
    std::exit(0);
#elif defined(HOSTILE_EXIT_THREAD)
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &EndTheProcess, nullptr) == 0) pthread_join(thread, nullptr);
#elif defined(HOSTILE_ABORT_THREAD) || defined(HOSTILE_SEGV_THREAD) || \
    defined(HOSTILE_QUICK_EXIT_THREAD)
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &EndLater, nullptr) == 0) pthread_detach(thread);
#elif defined(HOSTILE_FORK)
    ForkChildren();
#endif
    return nullptr;
}
