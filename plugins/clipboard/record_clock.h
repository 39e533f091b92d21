// The clock of the clipboard history: the local time stamped on records, and the monotonic
// milliseconds and pauses of a paste that is being retried. SystemRecordClock is the real one;
// tests use a fake whose pauses only move its time on.
// Implementations are thread-safe.
#pragma once

#include <cstdint>

namespace tolvane::clipboard {

class RecordClock {
  public:
    virtual ~RecordClock() = default;
    // The local date and time now as an automation date (days since 1899-12-30).
    virtual double Now() = 0;
    // Monotonic milliseconds.
    virtual uint64_t Tick() = 0;
    // Waits `ms` milliseconds.
    virtual void Pause(uint32_t ms) = 0;
};

class SystemRecordClock final : public RecordClock {
  public:
    double Now() override;
    uint64_t Tick() override;
    void Pause(uint32_t ms) override;
};

}  // namespace tolvane::clipboard
