/*
 * Converts between the POSIX clocks, broken-down local times and automation dates. Calendar
 * arithmetic runs on day counts from 1970-01-01 through DaysFromCivil and CivilFromDays, which
 * involve no time zone. The C library's localtime_r and mktime apply the zone only where a time_t
 * is involved. Automation dates are those day counts shifted by the epoch offset, range-checked
 * against the years 100 to 9999 in both directions.
 */
#include "platform/clock.h"

#include <cmath>

namespace tolvane {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts February, and so the leap day, at the end of the year;
    // January and February therefore belong to the previous year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: z = 0 gives 1970-01-01. For negative z the era is rounded down first,
// so the unsigned arithmetic after it never sees a negative value.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

constexpr int64_t kAutomationEpochDays = -25569;         // 1899-12-30 relative to 1970-01-01
constexpr double kMinAutomationDate = -657434.0;         // 0100-01-01
constexpr double kMaxAutomationDate = 2958465.99999999;  // 9999-12-31 end of day

}  // namespace

uint64_t TickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

bool ToLocalDateTime(time_t t, long nanoseconds, LocalDateTime& out) {
    tm parts{};
    if (localtime_r(&t, &parts) == nullptr) return false;
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    // A leap second (tm_sec 60) is folded into 59, so the second stays in 0-59.
    out.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
    out.millisecond = static_cast<int>(nanoseconds / 1000000);
    out.dayOfWeek = parts.tm_wday;
    return true;
}

LocalDateTime LocalNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalDateTime dt;
    // A failed conversion is not reported: the result keeps its zeroed fields.
    ToLocalDateTime(ts.tv_sec, ts.tv_nsec, dt);
    return dt;
}

double DateTimeToAutomationDate(const LocalDateTime& dt) {
    const int64_t days =
        DaysFromCivil(dt.year, static_cast<unsigned>(dt.month), static_cast<unsigned>(dt.day)) -
        kAutomationEpochDays;
    const double frac =
        (dt.hour * 3600.0 + dt.minute * 60.0 + dt.second + dt.millisecond / 1000.0) / 86400.0;
    // Before the epoch the whole part counts backwards while the fraction still counts forwards
    // from midnight: 1899-12-29 06:00 is -1.25.
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

bool AutomationDateToDateTime(double date, LocalDateTime& out) {
    if (!std::isfinite(date) || date < kMinAutomationDate || date > kMaxAutomationDate)
        return false;
    // The fraction is taken as a magnitude because before the epoch it still counts forwards from
    // midnight. For -1.25, whole is -1 and ms is 21600000, which gives 06:00 on 1899-12-29.
    double whole = std::trunc(date);
    double frac = std::fabs(date - whole);
    int64_t ms = std::llround(frac * 86400000.0);
    // Rounding can reach a whole day: 0.9999999999 gives ms 86400000, so whole becomes 1 and the
    // result is 1899-12-31 00:00.
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += date >= 0 ? 1 : -1;
    }
    const int64_t days = static_cast<int64_t>(whole) + kAutomationEpochDays;
    CivilFromDays(days, out.year, out.month, out.day);
    out.hour = static_cast<int>(ms / 3600000);
    out.minute = static_cast<int>(ms / 60000 % 60);
    out.second = static_cast<int>(ms / 1000 % 60);
    out.millisecond = static_cast<int>(ms % 1000);
    const int64_t wd = (days + 4) % 7;  // 1970-01-01 was a Thursday
    // % is negative for days before 1970, hence the +7: days -5 gives -1, then 6, a Saturday.
    out.dayOfWeek = static_cast<int>(wd < 0 ? wd + 7 : wd);
    return true;
}

double TimeToAutomationDate(time_t t, long nanoseconds, double failure) {
    LocalDateTime dt;
    if (!ToLocalDateTime(t, nanoseconds, dt)) return failure;
    const double date = DateTimeToAutomationDate(dt);
    if (date < kMinAutomationDate || date > kMaxAutomationDate) return failure;
    return date;
}

double TimeToNearestAutomationDate(time_t t, long nanoseconds) {
    // The last second the form holds: 9999-12-31 23:59:59.
    constexpr double kLastSecond = 2958465.0 + 86399.0 / 86400.0;
    LocalDateTime dt;
    // The C library gives up only on years far beyond those the form holds.
    if (!ToLocalDateTime(t, nanoseconds, dt)) return t < 0 ? kMinAutomationDate : kLastSecond;
    if (dt.year < 100) return kMinAutomationDate;
    if (dt.year > 9999) return kLastSecond;
    const double date = DateTimeToAutomationDate(dt);
    // Within the years, a moment after the last whole second, such as 9999-12-31 23:59:59.5, still
    // exceeds kLastSecond and is clamped here.
    return date < kMinAutomationDate ? kMinAutomationDate : date > kLastSecond ? kLastSecond : date;
}

bool AutomationDateToTime(double date, time_t& out) {
    LocalDateTime dt;
    if (!AutomationDateToDateTime(date, dt)) return false;
    tm parts{};
    parts.tm_year = dt.year - 1900;
    parts.tm_mon = dt.month - 1;
    parts.tm_mday = dt.day;
    parts.tm_hour = dt.hour;
    parts.tm_min = dt.minute;
    parts.tm_sec = dt.second;
    // -1 lets mktime decide whether daylight saving time applies on that date.
    parts.tm_isdst = -1;
    const time_t t = mktime(&parts);
    // mktime also returns -1 for the valid moment one second before the epoch, which local time
    // places in 1969 or 1970, so in those years -1 is not taken as failure.
    if (t == static_cast<time_t>(-1) && !(dt.year == 1969 || dt.year == 1970)) return false;
    out = t;
    return true;
}

}  // namespace tolvane
