/*
 * Runs EvaluateExpression over a table of texts, each with its expected error or value, then
 * checks where evaluation stops after an unmatched closing parenthesis and that nesting deeper
 * than kMaxCalcNesting is refused with an error. Every table case starts from a sentinel value, so
 * the table also shows that an error leaves the output untouched.
 */
#include "util/calculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tolvane {
namespace {

constexpr double kPi = 3.141592653589793;
// An expected NaN is matched with std::isnan in the loop, because NaN compares unequal to
// everything, itself included.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each UTF-16 unit is converted to one char, which is readable only for ASCII text; it serves to
// name a failing case in the test output.
std::string Narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

TEST(EvaluateExpression, Table) {
    using E = CalcError;
    struct Case {
        std::u16string_view text;
        CalcError error;
        // Left at 0 for error cases, where the loop never compares it.
        double value = 0;
    };
    // As the cases show, a power binds tighter than a leading minus, so -2^2 is -4. A chained
    // power is refused. Juxtaposition multiplies left to right, so 2/(4)(2) is 2/4*2 = 1. Names
    // ignore case. 1/0 gives infinity, 5%0 gives NaN, and -7%3 keeps the dividend's sign.
    const Case cases[] = {
        {u"", E::TooFewOperands},
        {u"   ", E::TooFewOperands},
        {u"()", E::TooFewOperands},
        {u"-", E::TooFewOperands},
        {u"2+", E::TooFewOperands},
        {u"2*3+4", E::Ok, 10},
        {u"2+3*4", E::Ok, 14},
        {u"8/4/2", E::Ok, 1},
        {u"7-2-1", E::Ok, 4},
        {u"2^3*2", E::Ok, 16},
        {u"2*3^2", E::Ok, 18},
        {u"-2^2", E::Ok, -4},
        {u"2*(-3)", E::Ok, -6},
        {u"2^3^2", E::PowerChain},
        {u"2*-3", E::OperatorWithoutOperand},
        {u" -2", E::OperatorWithoutOperand},
        {u"2 3", E::OperandWithoutOperator},
        {u"2#", E::OperandWithoutOperator},
        {u"#", E::NoNumber},
        // A pending power, then division or remainder, is applied before the next "*".
        {u"2/3^2*4", E::Ok, 2.0 / 9.0 * 4.0},
        {u"2/3^2/4", E::Ok, 2.0 / 9.0 / 4.0},
        {u"7%2^2*3", E::Ok, 9},
        {u"2(3)", E::Ok, 6},
        {u"(2)(3)", E::Ok, 6},
        {u"(2) (3)", E::Ok, 6},
        {u"2Pi", E::Ok, 2 * kPi},
        {u"2 Pi", E::Ok, 2 * kPi},
        {u"pI", E::Ok, kPi},
        {u"(2)Pi", E::PiAfterOperand},
        {u"Pi(2)", E::PiBeforeParenthesis},
        {u"Pi (2)", E::PiBeforeParenthesis},
        {u"PiPi", E::PiAfterPi},
        {u"2/(4)(2)", E::Ok, 1},
        {u"sinx", E::UnknownName},
        {u"SIN(0)", E::Ok, 0},
        {u"sqrt(-1)", E::Ok, kNaN},
        {u"1/0", E::Ok, kInf},
        {u"5%0", E::Ok, kNaN},
        {u"-7%3", E::Ok, -1},
        {u"sqrt sqrt 16", E::Ok, 2},
        {u"round(2.5)+round(-2.5)", E::Ok, 0},
        {u"lg 1000 + ln(exp(2)) + floor 1.5 + ceil 1.5", E::Ok, 3 + 2 + 1 + 2},
        {u"arctan(1)*4", E::Ok, kPi},
        {u"(1+2", E::Ok, 3},
        {u"0x10+1.5e1", E::Ok, 31},
        {u"2  (3)", E::OperandWithoutOperator},  // an operand no operator joins
        {u"2+sin", E::OperandMissing},
        {u"Pi sin + 1", E::OperatorWithoutOperand},
        {u"\u4E2D", E::NoNumber},
        {u"1+\u00E9", E::NoNumber},
    };
    for (const auto& c : cases) {
        // -12345 is a sentinel: an Ok case must overwrite it and an error case must leave it as it
        // is.
        double value = -12345;
        EXPECT_EQ(EvaluateExpression(c.text, nullptr, &value), c.error) << Narrow(c.text);
        if (c.error != E::Ok) {
            EXPECT_EQ(value, -12345) << Narrow(c.text);  // not written on an error
        } else if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(value)) << Narrow(c.text);
        } else {
            EXPECT_DOUBLE_EQ(value, c.value) << Narrow(c.text);
        }
    }
}

TEST(EvaluateExpression, StopsAfterAnUnmatchedClosingParenthesis) {
    // The stop lies just past the unmatched ')'. In "1+2)*3" the ')' sits at index 3, so end is 4
    // and "*3" is not evaluated. A text that is read to its end stops at its length, 3 for "4*2".
    size_t end = 0;
    double value = 0;
    EXPECT_EQ(EvaluateExpression(u"1+2)*3", &end, &value), CalcError::Ok);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(end, 4u);
    EXPECT_EQ(EvaluateExpression(u"1+2) x", &end, &value), CalcError::Ok);
    EXPECT_EQ(end, 5u);  // one blank after the parenthesis is passed over
    EXPECT_EQ(EvaluateExpression(u"4*2", &end, &value), CalcError::Ok);
    EXPECT_EQ(end, 3u);
}

TEST(EvaluateExpression, DeepNestingIsRefusedNotOverflowed) {
    auto nested = [](int depth) {
        return std::u16string(depth, u'(') + u"1" + std::u16string(depth, u')');
    };
    double value = 0;
    // kMaxCalcNesting pairs of parentheses are the deepest accepted. One pair more is
    // NestingTooDeep, and so are a million '(' with no closing parenthesis at all.
    EXPECT_EQ(EvaluateExpression(nested(kMaxCalcNesting), nullptr, &value), CalcError::Ok);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(EvaluateExpression(nested(kMaxCalcNesting + 1), nullptr, &value),
              CalcError::NestingTooDeep);
    EXPECT_EQ(EvaluateExpression(std::u16string(1'000'000, u'('), nullptr, &value),
              CalcError::NestingTooDeep);
}

}  // namespace
}  // namespace tolvane
