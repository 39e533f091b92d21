// Running work on the UI thread from any thread.
//
// The UI thread is the one that opened the channel (UiThreadChannel, normally created by the
// application beside its QApplication). A call made on that thread runs at once; a call from
// another thread is queued to the UI loop and the caller waits for it. Once the channel is
// closed (the loop has ended) every call is refused at once, and callers still waiting are
// released with a refusal, so no thread waits forever on a loop that will not run again.
//
// Thread-safe: calls may come from any thread at any time.
#pragma once

#include <cstdint>
#include <functional>

namespace tolvane {

// The form plug-ins hand over: a plain function taking and returning a pointer-sized value.
using UiThreadFunction = intptr_t (*)(intptr_t argument);

// Runs `work` on the UI thread and waits for it. Returns true when it ran, false when the call
// was refused (no channel open, or the channel closed before the work could start).
bool RunOnUiThread(const std::function<void()>& work);

// Runs fn(argument) on the UI thread and returns its result; 0 when refused or fn is null.
intptr_t XC_CallUiThread(UiThreadFunction fn, intptr_t argument);

// True on the thread that opened the open channel.
bool IsUiThread();

// How many callers are waiting for the UI loop right now (for tests).
int WaitingUiThreadCallers();

// The channel between the UI loop and other threads. Create it on the UI thread after the
// QCoreApplication exists; it closes when QCoreApplication's loop is about to quit, at Close(),
// or when destroyed, whichever comes first. At most one is open at a time. Not copyable.
class UiThreadChannel {
  public:
    UiThreadChannel();
    ~UiThreadChannel();
    UiThreadChannel(const UiThreadChannel&) = delete;
    UiThreadChannel& operator=(const UiThreadChannel&) = delete;

    // Refuses every later call and releases the waiting ones. Any thread (an end that cannot
    // wait for the UI loop closes it from where it runs).
    void Close();
};

}  // namespace tolvane
