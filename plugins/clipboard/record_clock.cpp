#include "plugins/clipboard/record_clock.h"

#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace tolvane::clipboard {

double SystemRecordClock::Now() { return DateTimeToAutomationDate(LocalNow()); }

uint64_t SystemRecordClock::Tick() { return TickCount64(); }

void SystemRecordClock::Pause(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace tolvane::clipboard
