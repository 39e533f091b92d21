/*
 * Keeps the start tick and limit of a Stopwatch, and turns an elapsed span into a rounded number
 * with a unit word for display. Each overload without a tick reads TickCount64 once and forwards
 * to the overload that takes the tick. ElapsedText splits now - start with SplitElapsed and fills
 * 耗时 and 单位 into the template through a KeyValueTable.
 */
#include "util/stopwatch.h"

#include <cmath>

#include "platform/clock.h"
#include "util/key_value_document.h"
#include "util/number_text.h"

namespace tolvane {
namespace {

constexpr double kZero = 0.000001;

// Two decimals, halves away from zero; the small bias absorbs the binary error of v * 100.
double RoundToCents(double v) {
    // Values within kZero of zero, 0 and -0 included, come back unchanged.
    if (std::fabs(v) <= kZero) return v;
    const double r = std::fabs(v) * 100 + kZero;
    double whole = std::floor(r);
    // Example: 1.235 s gives r ≈ 123.500001 after the bias, so whole rounds up to 124 and the
    // result is 1.24.
    if (r - whole >= 0.5) whole += 1;
    return std::copysign(whole / 100, v);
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
    // Negative spans never reach 1000 and stay in 毫秒: -1500 ms shows "-1500".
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
    return {DoubleCellText(v), unit};
}

std::u16string Stopwatch::ElapsedText(std::u16string_view templateText) const {
    return ElapsedText(templateText, static_cast<int64_t>(TickCount64()));
}

std::u16string Stopwatch::ElapsedText(std::u16string_view templateText, int64_t now) const {
    const ElapsedParts parts = SplitElapsed(now - start);
    KeyValueTable values;
    values.SetText(u"耗时", parts.number);
    values.SetText(u"单位", parts.unit);
    return values.FillTemplate(templateText);
}

}  // namespace tolvane
