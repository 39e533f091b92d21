#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace tolvane {
namespace {

TEST(Clock, TickIsMonotonic) {
    const uint64_t a = TickCount64();
    const uint64_t b = TickCount64();
    EXPECT_LE(a, b);
}

TEST(AutomationDate, CalendarConversionBothWays) {
    struct Case {
        double date;
        LocalDateTime dt;
    };
    const Case cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0, 0, 6}},   {1.0, {1899, 12, 31, 0, 0, 0, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 0, 5}}, {45000.5, {2023, 3, 15, 12, 0, 0, 0, 3}},
        {25569.0, {1970, 1, 1, 0, 0, 0, 0, 4}}, {2958465.0, {9999, 12, 31, 0, 0, 0, 0, 5}},
    };
    for (const auto& c : cases) {
        LocalDateTime got;
        ASSERT_TRUE(AutomationDateToDateTime(c.date, got)) << c.date;
        EXPECT_EQ(got.year, c.dt.year) << c.date;
        EXPECT_EQ(got.month, c.dt.month) << c.date;
        EXPECT_EQ(got.day, c.dt.day) << c.date;
        EXPECT_EQ(got.hour, c.dt.hour) << c.date;
        EXPECT_EQ(got.dayOfWeek, c.dt.dayOfWeek) << c.date;
        EXPECT_DOUBLE_EQ(DateTimeToAutomationDate(c.dt), c.date);
    }
    LocalDateTime ignored;
    EXPECT_FALSE(AutomationDateToDateTime(-700000.0, ignored));
    EXPECT_FALSE(AutomationDateToDateTime(3000000.0, ignored));
    EXPECT_FALSE(AutomationDateToDateTime(std::nan(""), ignored));
}

TEST(AutomationDate, TimeTRoundTripInLocalTime) {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // 2023-03-15 04:00:00 UTC is noon in UTC+8.
    const time_t t = 1678852800;
    EXPECT_DOUBLE_EQ(TimeToAutomationDate(t), 45000.5);
    time_t back = 0;
    ASSERT_TRUE(AutomationDateToTime(45000.5, back));
    EXPECT_EQ(back, t);
    unsetenv("TZ");
    tzset();
}

// Times outside the years the form holds keep the nearest moment it can: the first for those
// before, the last second for those after, so that they still sort where they belong.
TEST(AutomationDate, TimesOutsideTheFormTakeTheNearestItHolds) {
    setenv("TZ", "UTC", 1);
    tzset();
    const double first = -657434.0;                      // 0100-01-01
    const double last = 2958465.0 + 86399.0 / 86400.0;  // 9999-12-31 23:59:59
    const struct {
        time_t t;
        double date;
    } cases[] = {
        {0, 25569.0},
        {253402300799, last},        // 9999-12-31 23:59:59 itself
        {253402300800, last},        // 10000-01-01
        {4102444800000, last},       // the year 131971
        {-62135596800, first},       // 0001-01-01
        {-59011459200, first},       // 0100-01-01
        {-59011459201, first},       // the second before it
        {static_cast<time_t>(-1) << 62, first},  // beyond what the C library converts
        {static_cast<time_t>(1) << 62, last},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TimeToNearestAutomationDate(c.t), c.date) << c.t;
    unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace tolvane
