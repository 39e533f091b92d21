// Locale-independent number texts shared by the value cells, the JSON text and the command-line
// form: the "%.15G" double form and the decimal parses with their saturation rules.
// All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// printf "%.15G" of the value, produced without the C locale: 15 significant digits, trailing
// zeros dropped, exponent form with an upper-case "E" when the exponent is below -4 or at least
// 15 ("1E+20", "5E-05"); NaN and infinities as "NAN", "-NAN", "INF", "-INF".
std::u16string FormatDouble15G(double value);

// Truncation toward zero; NaN and values outside the target range give its most negative value.
int64_t DoubleToInt64(double value);
int32_t DoubleToInt32(double value);

// The text form of a double cell: "0" for -0.000001 <= x <= 0.000001, else FormatDouble15G.
std::u16string DoubleCellText(double value);

// The decimal digits of an integer, "-" before a negative one.
std::u16string DecimalText(int64_t value);

// A plain decimal text: "-" followed by a digit, or a digit, then only digits and at most one
// "." in the whole text. No blanks, no "+", no exponent.
bool IsPlainDecimal(std::u16string_view text);

// Skips units up to U+0020, an optional "-" or "+", then reads decimal digits up to the first
// other unit. A magnitude that would pass 9223372036854775805 gives INT64_MAX (INT64_MIN for a
// negative text). No digits gives 0.
int64_t ParseSaturatingInt64(std::u16string_view text);

// As ParseSaturatingInt64, clamped to the int32 range (the decimal-to-long parse).
int32_t ParseSaturatingInt32(std::u16string_view text);

// Skips units up to U+0020 and reads the longest decimal number at the start: an optional sign,
// digits with an optional fraction, an optional exponent. 0.0 when nothing readable is there.
double ParseLeadingDouble(std::u16string_view text);

// strtod in the "C" locale whatever the process's locale: the same forms (hex, inf, nan
// included), `end` set past what was read.
double StrtodC(const char* text, char** end);

}  // namespace tolvane
