#include "platform/forked_child.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>

namespace tolvane {
namespace {

constexpr size_t kSlots = 32;
// Each slot holds a descriptor plus one; 0 is a free slot.
std::array<std::atomic<int>, kSlots> g_fds{};

// Signals and the actions they get back in a child. A slot is in use while its signal is
// nonzero; its action is written before the signal is published, and never while published.
struct SignalSlot {
    std::atomic<int> signal{0};
    struct sigaction previous {};
};
std::array<SignalSlot, kSlots> g_signals;
std::mutex g_writers;  // registering and forgetting; the child's side takes no lock

std::atomic<pid_t> g_programPid{0};

void InChild() {
    for (auto& slot : g_fds) {
        const int held = slot.exchange(0);
        if (held > 0) close(held - 1);
    }
    for (auto& slot : g_signals) {
        const int signal = slot.signal.load();
        if (signal != 0) sigaction(signal, &slot.previous, nullptr);
    }
}

void RegisterOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, &InChild); });
}

}  // namespace

void CloseInForkedChild(int fd) {
    if (fd < 0) return;
    RegisterOnce();
    std::lock_guard hold(g_writers);
    for (auto& slot : g_fds) {
        if (slot.load() == fd + 1) return;
    }
    for (auto& slot : g_fds) {
        if (slot.load() == 0) {
            slot.store(fd + 1);
            return;
        }
    }
}

void ForgetInForkedChild(int fd) {
    if (fd < 0) return;
    std::lock_guard hold(g_writers);
    for (auto& slot : g_fds) {
        int expected = fd + 1;
        slot.compare_exchange_strong(expected, 0);
    }
}

void RestoreSignalInForkedChild(int signal, const struct sigaction& previous) {
    if (signal <= 0) return;
    RegisterOnce();
    std::lock_guard hold(g_writers);
    for (auto& slot : g_signals) {
        if (slot.signal.load() == signal) return;  // the first action taken over stays
    }
    for (auto& slot : g_signals) {
        if (slot.signal.load() != 0) continue;
        slot.previous = previous;
        slot.signal.store(signal);
        return;
    }
}

void ForgetSignalInForkedChild(int signal) {
    std::lock_guard hold(g_writers);
    for (auto& slot : g_signals) {
        int expected = signal;
        slot.signal.compare_exchange_strong(expected, 0);
    }
}

void MarkProgramProcess() {
    g_programPid.store(getpid());
}

bool InForkedChild() {
    const pid_t program = g_programPid.load();
    return program != 0 && getpid() != program;
}

}  // namespace tolvane
