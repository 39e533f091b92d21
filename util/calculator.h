// The expression calculator: evaluates arithmetic written as text, with numbers (decimal or 0x
// hexadecimal), the constant Pi, parentheses, implicit multiplication ("2(3)", "2Pi"), the
// operators + - * / % ^ and thirteen named functions (sin cos tan sqrt arcsin arccos arctan lg
// ln exp ceil floor round). Names ignore letter case.
//
// Precedence: ^ over * / %, over + -; equal levels go from left to right; a chain of powers is
// refused. Division by zero is not an error: it gives an infinity or NaN.
// Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvane {

enum class CalcError : int32_t {
    Ok = 0,
    NoNumber = 1,                // a unit above 126 in the text, or no number where one belongs
    PiAfterOperand = 2,          // "Pi" where an operator is expected
    PiBeforeParenthesis = 3,     // "Pi" followed by "(" (blanks between included)
    PiAfterPi = 4,               // "PiPi"
    UnknownName = 5,             // a letter that starts neither Pi nor a function
    OperatorWithoutOperand = 6,  // an operator where an operand is expected
    PowerChain = 7,              // "a^b^c"
    OperandWithoutOperator = 8,  // an operand or stray character where an operator is expected
    OperandMissing = 9,          // the text ends with operators or functions lacking operands
    TooFewOperands = 10,         // an operator with fewer than two operands (also empty text)
    NestingTooDeep = 11,         // more than kMaxCalcNesting open parentheses
};

inline constexpr int kMaxCalcNesting = 256;

// Evaluates `text` up to its end, a NUL unit, or the first ")" without its "(". On success the
// value is written to `*value` and `*end` (either may be null) receives the index where the
// evaluation stopped: the end of the text, or just after that ")" and one blank or tab after
// it. On an error `*value` is not written.
CalcError EvaluateExpression(std::u16string_view text, size_t* end, double* value);

}  // namespace tolvane
