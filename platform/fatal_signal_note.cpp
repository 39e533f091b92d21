#include "platform/fatal_signal_note.h"

#include <execinfo.h>
#include <link.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/forked_child.h"

namespace tolvane {
namespace {

struct Caught {
    int signal;
    const char* name;
};
constexpr std::array<Caught, 7> kSignals = {{{SIGSEGV, "SIGSEGV"},
                                             {SIGBUS, "SIGBUS"},
                                             {SIGILL, "SIGILL"},
                                             {SIGFPE, "SIGFPE"},
                                             {SIGABRT, "SIGABRT"},
                                             {SIGSYS, "SIGSYS"},
                                             {SIGTRAP, "SIGTRAP"}}};
constexpr size_t kWhatBytes = 4096;
constexpr size_t kAltStackBytes = 64 * 1024;

// What the note names, in two buffers: Rename writes the one the handler does not read, then
// points the handler at it, so that a signal never meets a text half written.
char g_what[2][kWhatBytes];
std::atomic<size_t> g_whatLength[2];
std::atomic<int> g_current{0};
// The actions the note replaced, put back by the handler and by the note's end.
struct sigaction g_previous[kSignals.size()];

void WriteAll(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void WriteText(const char* text) {
    WriteAll(text, std::strlen(text));
}

// Libraries whose code is named, published by g_codeCount once written.
constexpr size_t kCodeOwners = 64;
constexpr size_t kOwnerBytes = 512;
struct CodeOwner {
    uintptr_t begin;
    uintptr_t end;
    size_t length;
    char owner[kOwnerBytes];
};
CodeOwner g_code[kCodeOwners];
std::atomic<size_t> g_codeCount{0};
std::mutex g_codeLock;  // writers only

uintptr_t InstructionOf(void* context) {
    if (context == nullptr) return 0;
    const auto* user = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(user->uc_mcontext.pc);
#else
    (void)user;
    return 0;
#endif
}

// The loaded object whose segments hold `address`: their whole span, empty when none does.
struct CodeRange {
    uintptr_t address;
    uintptr_t begin = 0;
    uintptr_t end = 0;
};
CodeRange CodeRangeOf(const void* address) {
    CodeRange search{reinterpret_cast<uintptr_t>(address)};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& s = *static_cast<CodeRange*>(data);
            uintptr_t begin = UINTPTR_MAX, end = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) continue;
                begin = std::min<uintptr_t>(begin, info->dlpi_addr + segment.p_vaddr);
                end = std::max<uintptr_t>(end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
            }
            if (s.address < begin || s.address >= end) return 0;
            s.begin = begin;
            s.end = end;
            return 1;
        },
        &search);
    return search;
}
// The object holding the handler itself, whose frames the walk passes over: set at install.
CodeRange g_handlerCode{0};

// The noted library whose code holds `address`, or null.
const CodeOwner* OwnerOf(uintptr_t address) {
    const size_t count = g_codeCount.load();
    for (size_t i = 0; i < count && address != 0; ++i) {
        if (address >= g_code[i].begin && address < g_code[i].end) return &g_code[i];
    }
    return nullptr;
}

// The noted library whose code faulted (`called` false), else the first one on the thread's
// stack below the signal (a plug-in that called abort(), or a host function that faulted):
// the unwinder walks the frames from the handler's through the signal's own.
const CodeOwner* FaultingOwner(void* context, bool& called) {
    called = false;
    if (g_codeCount.load() == 0) return nullptr;
    if (const CodeOwner* owner = OwnerOf(InstructionOf(context))) return owner;
    void* frames[64];
    const int count = backtrace(frames, 64);
    // The walk begins in the handler: its own frames are not what was signalled.
    int first = 0;
    while (first < count) {
        const auto address = reinterpret_cast<uintptr_t>(frames[first]);
        if (address < g_handlerCode.begin || address >= g_handlerCode.end) break;
        ++first;
    }
    for (int i = first; i < count; ++i) {
        // A return address: the call before it is what ran.
        const auto address = reinterpret_cast<uintptr_t>(frames[i]);
        if (const CodeOwner* owner = OwnerOf(address == 0 ? 0 : address - 1)) {
            called = true;
            return owner;
        }
    }
    return nullptr;
}

std::atomic<int> g_notes{0};  // notes alive

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    for (size_t i = 0; i < kSignals.size(); ++i) {
        if (kSignals[i].signal != signal) continue;
        // A note names what ran; without one, only a fault in (or under) a noted library's code
        // is named.
        const bool noted = g_notes.load() > 0;
        if (noted) {
            const int current = g_current.load();
            WriteText("Tolvane: ");
            WriteText(kSignals[i].name);
            WriteText(" while ");
            WriteAll(g_what[current], g_whatLength[current].load());
        }
        bool called = false;
        const CodeOwner* owner = FaultingOwner(context, called);
        if (owner != nullptr && !noted) {
            WriteText("Tolvane: ");
            WriteText(kSignals[i].name);
        }
        if (owner != nullptr) {
            WriteText(called ? " (called from " : " (in ");
            WriteAll(owner->owner, owner->length);
            WriteText(")");
        }
        if (noted || owner != nullptr) WriteText("\n");
        // The signal takes its course: a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE) comes again
        // when the instruction is retried and meets the handler that was there before; any
        // other signal (one that was sent, a breakpoint's SIGTRAP, a filter's SIGSYS) would not
        // come again, so it is raised anew.
        sigaction(signal, &g_previous[i], nullptr);
        const bool recurs = info != nullptr && info->si_code > 0 &&
                            (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL ||
                             signal == SIGFPE);
        if (!recurs) raise(signal);
    }
    errno = saved;
}

// The handlers are there while a note lives or once a library's code was noted (for the rest of
// the process: the library's code stays, and its threads may run it at any time).
std::mutex g_installLock;
bool g_installed = false;     // guarded by g_installLock
bool g_libraryNoted = false;  // guarded by g_installLock

void InstallLocked() {
    if (g_installed) return;
    // The unwinder loads what it needs at its first use: never inside the handler.
    void* frames[4];
    (void)backtrace(frames, 4);
    g_handlerCode = CodeRangeOf(reinterpret_cast<const void*>(&OnFatalSignal));
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i].signal, &action, &g_previous[i]);
        // A forked child (a plug-in's helper) is not the program: its faults are its own.
        RestoreSignalInForkedChild(kSignals[i].signal, g_previous[i]);
    }
    g_installed = true;
}

void UninstallLocked() {
    if (!g_installed || g_libraryNoted || g_notes.load() > 0) return;
    for (size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i].signal, &g_previous[i], nullptr);
        ForgetSignalInForkedChild(kSignals[i].signal);
    }
    g_installed = false;
}

void SetWhat(std::string_view what) {
    const int next = 1 - g_current.load();
    const size_t length = std::min(what.size(), kWhatBytes);
    std::memcpy(g_what[next], what.data(), length);
    g_whatLength[next].store(length);
    g_current.store(next);
}

}  // namespace

void NoteLibraryCode(const void* address, std::string_view owner) {
    const CodeRange search = CodeRangeOf(address);
    if (search.end == 0) return;

    {
        std::lock_guard hold(g_codeLock);
        const size_t count = g_codeCount.load();
        if (count == kCodeOwners) return;
        CodeOwner& slot = g_code[count];
        slot.begin = search.begin;
        slot.end = search.end;
        slot.length = std::min(owner.size(), kOwnerBytes);
        std::memcpy(slot.owner, owner.data(), slot.length);
        g_codeCount.store(count + 1);
    }
    std::lock_guard hold(g_installLock);
    g_libraryNoted = true;
    InstallLocked();
}

FatalSignalNote::FatalSignalNote(std::string_view what) {
    std::lock_guard hold(g_installLock);
    // A note made while another lives (an end that comes while a plug-in loads) names its text
    // until it ends, then the other's again.
    if (g_notes.load() > 0) {
        const int current = g_current.load();
        outer_ = std::make_unique<std::string>(g_what[current], g_whatLength[current].load());
    }
    SetWhat(what);
    // A stack of its own, for the handler to run after the thread's stack ran out.
    altStack_ = std::make_unique<char[]>(kAltStackBytes);
    stack_t stack{};
    stack.ss_sp = altStack_.get();
    stack.ss_size = kAltStackBytes;
    stackSet_ = sigaltstack(&stack, &previousStack_) == 0;
    g_notes.fetch_add(1);
    InstallLocked();
}

FatalSignalNote::~FatalSignalNote() {
    std::lock_guard hold(g_installLock);
    if (outer_) SetWhat(*outer_);
    g_notes.fetch_sub(1);
    UninstallLocked();
    if (stackSet_) sigaltstack(&previousStack_, nullptr);
}

void FatalSignalNote::Rename(std::string_view what) {
    SetWhat(what);
}

}  // namespace tolvane
