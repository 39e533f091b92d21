#include "util/stopwatch.h"

#include <charconv>
#include <cmath>

#include "platform/clock.h"

namespace tolvane {
namespace {

constexpr double kZero = 0.000001;

// Two decimals, halves away from zero; the small bias absorbs the binary error of v * 100.
double RoundToCents(double v) {
    if (std::fabs(v) <= kZero) return v;
    const double r = std::fabs(v) * 100 + kZero;
    double whole = std::floor(r);
    if (r - whole >= 0.5) whole += 1;
    return std::copysign(whole / 100, v);
}

// printf "%.15G" without the locale: 15 significant digits, trailing zeros dropped.
std::u16string FormatNumber(double v) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15);
    std::u16string out;
    for (const char* p = buffer; p != result.ptr; ++p) {
        out.push_back(static_cast<char16_t>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p));
    }
    return out;
}

}  // namespace

void Stopwatch::Start(int32_t limitMilliseconds) {
    start = static_cast<int64_t>(TickCount64());
    limit = limitMilliseconds;
}

bool Stopwatch::TimedOut() const {
    return TimedOut(static_cast<int64_t>(TickCount64()));
}

ElapsedParts SplitElapsed(int64_t milliseconds) {
    double v = static_cast<double>(milliseconds);
    const char16_t* unit = u"毫秒";
    if (v >= 1000) {
        v /= 1000;
        unit = u"秒";
        if (v >= 60) {
            v /= 60;
            unit = u"分钟";
            if (v >= 60) {
                v /= 60;
                unit = u"小时";
                if (v >= 24) {
                    v /= 24;
                    unit = u"天";
                }
            }
        }
    }
    v = RoundToCents(v);
    return {std::fabs(v) <= kZero ? u"0" : FormatNumber(v), unit};
}

}  // namespace tolvane
