/*
 * Checks the Stopwatch time-out boundary with explicit ticks and with the live clock. It also
 * checks SplitElapsed's choice of unit and rounding over a table of spans, and how ElapsedText
 * fills its templates.
 */
#include "util/stopwatch.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace tolvane {
namespace {

TEST(Stopwatch, TimesOutOneMillisecondAfterTheLimit) {
    Stopwatch watch;
    watch.Start(30000);
    EXPECT_EQ(watch.limit, 30000);
    EXPECT_FALSE(watch.TimedOut(watch.start + 30000));
    EXPECT_TRUE(watch.TimedOut(watch.start + 30001));

    // Ticks past 2^32 ms (49.7 days of uptime) still compare correctly.
    watch.start = (int64_t{1} << 32) - 10;
    EXPECT_FALSE(watch.TimedOut(watch.start + 20000));
    EXPECT_TRUE(watch.TimedOut(watch.start + 30001));

    watch.Start(60000);
    // Right after Start fewer than 60000 ms have passed, so this holds unless the test pauses for
    // a minute.
    EXPECT_FALSE(watch.TimedOut());
    // Moving start back 60001 ms puts the live span one millisecond past the 60000 limit.
    watch.start = static_cast<int64_t>(TickCount64()) - 60001;
    EXPECT_TRUE(watch.TimedOut());
}

TEST(SplitElapsed, Table) {
    struct Case {
        int64_t milliseconds;
        std::u16string_view number;
        std::u16string_view unit;
    };
    const Case cases[] = {
        {0, u"0", u"毫秒"},         {999, u"999", u"毫秒"},     {1234, u"1.23", u"秒"},
        {1235, u"1.24", u"秒"},     {1500, u"1.5", u"秒"},      {59999, u"60", u"秒"},
        {60000, u"1", u"分钟"},     {5400000, u"1.5", u"小时"}, {90061000, u"1.04", u"天"},
        {-1500, u"-1500", u"毫秒"},
    };
    for (const auto& c : cases) {
        const ElapsedParts parts = SplitElapsed(c.milliseconds);
        EXPECT_EQ(parts.number, c.number) << c.milliseconds;
        EXPECT_EQ(parts.unit, c.unit) << c.milliseconds;
    }
}

TEST(Stopwatch, ElapsedTextFillsTheTemplate) {
    Stopwatch watch;
    watch.start = 5000;
    EXPECT_EQ(watch.ElapsedText(u"耗时:{耗时} {单位}", 6500), u"耗时:1.5 秒");
    // 90061000 ms is about 25.02 h, above 24, so it shows as 1.04 天; the template may name the
    // keys in any order.
    EXPECT_EQ(watch.ElapsedText(u"{单位}/{耗时}", 5000 + 90061000), u"天/1.04");
}

}  // namespace
}  // namespace tolvane
