// Stopwatch: a start tick and a time limit, for time-outs and for showing how long something
// took ("耗时:1.5 秒"). The tick is the 64-bit monotonic millisecond clock, so a time-out fires
// however long the machine has been up.
//
// A plain value (copyable); not thread-safe: one owner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

struct Stopwatch {
    int64_t start = 0;  // TickCount64() at the start, in milliseconds
    int32_t limit = 0;  // time limit in milliseconds

    // Starts now with the given limit.
    void Start(int32_t limitMilliseconds);

    // True once more than `limit` milliseconds have passed since the start (exactly the limit
    // is not yet a time-out). The overload takes the current tick, for tests.
    bool TimedOut() const;
    bool TimedOut(int64_t now) const { return now - start > limit; }

    // The time since the start filled into a template: 耗时 is the number and 单位 the unit of
    // SplitElapsed, e.g. "耗时:{耗时} {单位}" gives "耗时:1.5 秒". The overload takes the
    // current tick, for tests.
    std::u16string ElapsedText(std::u16string_view templateText) const;
    std::u16string ElapsedText(std::u16string_view templateText, int64_t now) const;
};

// An elapsed time as it is shown: the number, rounded to two decimals ("0", "999", "1.23"),
// and its unit: 毫秒, or from 1000 ms 秒, from 60 s 分钟, from 60 min 小时, from 24 h 天. The
// unit is chosen before rounding, so 59999 ms is "60" 秒.
struct ElapsedParts {
    std::u16string number;
    std::u16string unit;
};
ElapsedParts SplitElapsed(int64_t milliseconds);

}  // namespace tolvane
