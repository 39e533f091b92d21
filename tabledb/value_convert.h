// The conversions behind the table's getters: number texts to numbers and numbers to texts,
// with every out-of-range case defined (saturation for texts, the most negative value for
// doubles that do not fit). Independent of the process locale. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/number_text.h"

namespace tolvane {

// Skips units at or below U+0020, takes an optional sign and the decimal digits that follow;
// no digits give 0; a value beyond the int64 range saturates at its limits.
int64_t ParseInt64Text(std::u16string_view text);
// Skips C white space, takes an optional sign and decimal digits; saturates at the int32 limits.
int32_t ParseInt32Text(std::u16string_view text);
// The C library's decimal (or hexadecimal) floating conversion in the "C" locale, after C white
// space; 0.0 when the text does not start with a number.
double ParseDoubleText(std::u16string_view text);

// DoubleToInt64 and DoubleToInt32 (util/number_text.h): truncation toward zero; NaN and values
// outside the target range give its most negative value.

// "%.15G", except that values within 1e-6 of zero give "0" (the text of a double cell).
std::u16string DoubleToText(double value);
std::u16string Int64ToText(int64_t value);

}  // namespace tolvane
