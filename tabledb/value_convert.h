// The conversions behind the table's getters: number texts to numbers and numbers to texts,
// with every out-of-range case defined (saturation for texts, the most negative value for
// doubles that do not fit). Independent of the process locale. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// Skips units at or below U+0020, takes an optional sign and the decimal digits that follow;
// no digits give 0; a value beyond the int64 range saturates at its limits.
int64_t ParseInt64Text(std::u16string_view text);
// Skips C white space, takes an optional sign and decimal digits; saturates at the int32 limits.
int32_t ParseInt32Text(std::u16string_view text);
// The C library's decimal (or hexadecimal) floating conversion in the "C" locale, after C white
// space; 0.0 when the text does not start with a number.
double ParseDoubleText(std::u16string_view text);

// Truncation toward zero; NaN and values outside the target range give its most negative value.
int64_t DoubleToInt64(double value);
int32_t DoubleToInt32(double value);

// "%.15G", except that values within 1e-6 of zero give "0".
std::u16string DoubleToText(double value);
std::u16string Int64ToText(int64_t value);

}  // namespace tolvane
