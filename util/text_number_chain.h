// The two readers that the value cells try on a text that is not a plain decimal number:
// an arithmetic expression, then a size with a unit ("2KB"). Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// True with the value when the whole text evaluates as an expression.
bool TryEvaluateExpression(const std::u16string& text, double& value);

// True with the byte count when the text reads as a size with a unit.
bool TryParseSizeWithUnit(const std::u16string& text, int64_t& bytes);

}  // namespace tolvane
