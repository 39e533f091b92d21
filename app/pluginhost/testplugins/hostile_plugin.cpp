// Plug-ins that harm the program while they load, for the end-to-end test of plug-in files,
// built into tests/hostile_plugins (never among the plug-ins the other tests load):
// HOSTILE_CRASH writes to a protected page in GetPlugInfo; HOSTILE_HANG never returns from it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "sdk/sdk.h"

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
#endif
    return nullptr;
}
