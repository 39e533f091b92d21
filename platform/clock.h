// Clocks and dates: a monotonic millisecond tick, the local date and time, and automation dates
// (days since 1899-12-30 00:00 local time, the fraction being the time of day).
// Thread-safe.
#pragma once

#include <cstdint>
#include <ctime>

namespace tolvane {

// Milliseconds from an arbitrary start, monotonic, 64 bits (it does not wrap).
uint64_t TickCount64();

struct LocalDateTime {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 0;  // 0 Sunday
};

LocalDateTime LocalNow();

// Local calendar time of t (seconds since the epoch); false when the C library cannot convert it.
bool ToLocalDateTime(time_t t, long nanoseconds, LocalDateTime& out);

// Automation date of a calendar date and time (no time zone involved).
double DateTimeToAutomationDate(const LocalDateTime& dt);

// Calendar date and time of an automation date, rounded to the millisecond; false when the
// value is out of the representable range (years 100 to 9999) or not a number.
bool AutomationDateToDateTime(double date, LocalDateTime& out);

// time_t (with nanoseconds) to the automation date of its local time; returns `failure`
// when the conversion fails.
double TimeToAutomationDate(time_t t, long nanoseconds = 0, double failure = -657434.0);

// The same, never failing: a time before the years the form holds (100 to 9999) gives its first
// moment, 0100-01-01, and one after them its last second, 9999-12-31 23:59:59.
double TimeToNearestAutomationDate(time_t t, long nanoseconds = 0);

// The time_t of an automation date read as local time; false when out of range.
bool AutomationDateToTime(double date, time_t& out);

}  // namespace tolvane
