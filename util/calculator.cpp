/*
 * Evaluates an expression with two stacks per parenthesis level. The operand stack holds values.
 * The operator stack holds operator characters or, below code 32, functions waiting for their
 * argument. Level scans one level, recurses for each "(", passes each new operand through the
 * pending functions, and applies stacked operators as precedence requires. At ")" or at the end of
 * the text it unwinds the rest. Each level starts with operand 0 under a "+", so a leading sign
 * becomes 0 plus or minus what follows.
 */
#include "util/calculator.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "util/number_text.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

constexpr double kPi = 3.141592653589793;

// Pending functions sit on the operator stack as codes below 32, below every operator's
// character code, so they are never mistaken for an operator.
constexpr char16_t kFirstOperatorCode = 32;

// Pairs a name with the code that is pushed onto the operator stack. Codes 7 to 19 are the ones
// ApplyFunction switches on.
struct FunctionName {
    std::u16string_view name;
    char16_t code;
};

// Tried in this order; the first whose whole name begins the text wins.
constexpr FunctionName kFunctions[] = {
    {u"sin", 7},     {u"cos", 8},     {u"tan", 9},    {u"sqrt", 10}, {u"arcsin", 11},
    {u"arccos", 12}, {u"arctan", 13}, {u"lg", 14},    {u"ln", 15},   {u"exp", 16},
    {u"ceil", 17},   {u"floor", 18},  {u"round", 19},
};

// Maps a function code to its cmath function, so the trigonometric functions work in radians.
double ApplyFunction(char16_t code, double v) {
    switch (code) {
        case 7:
            return std::sin(v);
        case 8:
            return std::cos(v);
        case 9:
            return std::tan(v);
        case 10:
            return std::sqrt(v);
        case 11:
            return std::asin(v);
        case 12:
            return std::acos(v);
        case 13:
            return std::atan(v);
        case 14:
            return std::log10(v);
        case 15:
            return std::log(v);
        case 16:
            return std::exp(v);
        case 17:
            return std::ceil(v);
        case 18:
            return std::floor(v);
        default:
            return std::round(v);  // halves away from zero
    }
}

bool IsSpaceOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}
bool IsLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsOperator(char16_t c) {
    return c == u'%' || c == u'*' || c == u'+' || c == u'-' || c == u'/' || c == u'^';
}
bool IsSpace(char16_t c) {
    // Also takes line feed through carriage return (codes 10 to 13), which ReadNumber skips before
    // a number.
    return IsSpaceOrTab(c) || (c >= u'\n' && c <= u'\r');
}
bool IsAlnum(char16_t c) {
    return IsLetter(c) || (c >= u'0' && c <= u'9');
}

// Reads the longest number that the C library's text-to-double conversion accepts at `pos`
// (decimal with fraction and exponent, or 0x hexadecimal), independent of the locale.
// Returns the units read, 0 when there is no number.
size_t ReadNumber(std::u16string_view text, size_t pos, double& value) {
    // Copy only the stretch that can belong to a number, so long texts stay linear.
    size_t k = pos;
    while (k < text.size() && IsSpace(text[k]))
        ++k;
    if (k < text.size() && (text[k] == u'+' || text[k] == u'-')) ++k;
    while (k < text.size()) {
        const char16_t c = text[k];
        const char16_t prev = k > pos ? text[k - 1] : 0;
        // A sign belongs to the number only at its start or right after an exponent letter, as in
        // "1e-3" or "0x1p+4". In "1-3" the stretch stops before the "-".
        const bool exponentSign = (c == u'+' || c == u'-') &&
                                  (prev == u'e' || prev == u'E' || prev == u'p' || prev == u'P');
        if (!IsAlnum(c) && c != u'.' && !exponentSign) break;
        ++k;
    }
    if (k == pos) return 0;
    std::string narrow(text.begin() + pos, text.begin() + k);  // all units are ASCII here
    char* stop = nullptr;
    value = StrtodC(narrow.c_str(), &stop);
    // strtod may consume less than the stretch. For "2pi" the stretch is "2pi" but 1 is returned,
    // which leaves "pi" for implicit multiplication. When strtod reads nothing, stop is the start
    // and 0 is returned.
    return static_cast<size_t>(stop - narrow.c_str());
}

class Evaluator {
  public:
    Evaluator(std::u16string_view text, size_t* end) : text_(text), end_(end) {}

    // Evaluates one level of parentheses starting at `pos`, which is left at the level's end.
    CalcError Level(size_t& pos, int depth, double& result) {
        // With this seed, "-3*2" ends with operands {0,3,2} and operators {-,*}. Applying them
        // gives {0,6}, then -6.
        std::vector<double> operands{0.0};
        std::vector<char16_t> operators{u'+'};
        bool expectOperator = false;

        if (pos < text_.size() && (text_[pos] == u'-' || text_[pos] == u'+')) {
            operators[0] = text_[pos++];  // a leading sign: only as the level's first unit
        }
        while (pos < text_.size() && text_[pos] != u')') {
            const char16_t c = text_[pos];
            if (IsSpaceOrTab(c)) {
                ++pos;
            } else if (c == u'(') {
                // An operand here would have no operator to join it to the previous one.
                if (expectOperator) return CalcError::OperandWithoutOperator;
                // The 257th nested "(" fails.
                if (depth + 1 > kMaxCalcNesting) return CalcError::NestingTooDeep;
                ++pos;
                double inner = 0;
                if (CalcError e = Level(pos, depth + 1, inner); e != CalcError::Ok) return e;
                PushOperand(inner, operands, operators);
                // The inner level has already skipped one blank after its ")". A following "(" or
                // a function name then multiplies, so "(2)(3)" is 6. Pi instead sets
                // expectOperator, so "(2)pi" gives PiAfterOperand.
                if (pos < text_.size() &&
                    (text_[pos] == u'(' || (IsLetter(text_[pos]) && !StartsPi(pos)))) {
                    if (CalcError e = Multiplicative(u'*', operands, operators); e != CalcError::Ok)
                        return e;
                    expectOperator = false;
                } else {
                    expectOperator = true;
                }
            } else if (IsLetter(c)) {
                if (StartsPi(pos)) {
                    if (expectOperator) return CalcError::PiAfterOperand;
                    PushOperand(kPi, operands, operators);
                    // Moves past the two letters of "pi" before looking ahead for "(" or another
                    // Pi.
                    pos += 2;
                    size_t next = pos;
                    while (next < text_.size() && IsSpaceOrTab(text_[next]))
                        ++next;
                    if (next < text_.size() && text_[next] == u'(') {
                        return CalcError::PiBeforeParenthesis;
                    }
                    if (StartsPi(pos)) return CalcError::PiAfterPi;
                    expectOperator = true;
                    continue;
                }
                const auto* f = std::find_if(std::begin(kFunctions), std::end(kFunctions),
                                             [&](const FunctionName& fn) {
                                                 return MatchWordAtIgnoreCase(text_, pos, fn.name);
                                             });
                if (f == std::end(kFunctions)) return CalcError::UnknownName;
                // The function waits on the stack. The next operand pushed at this level is passed
                // through it.
                operators.push_back(f->code);
                pos += f->name.size();
            } else if (IsOperator(c)) {
                // A function still waiting for its operand counts as an operand expected.
                if (!expectOperator || operators.back() < kFirstOperatorCode) {
                    return CalcError::OperatorWithoutOperand;
                }
                CalcError e = CalcError::Ok;
                if (c == u'+' || c == u'-') {
                    // Plus and minus bind loosest, so everything pending is applied first, the
                    // seed "+" included. In "2*3+4", at the "+" the operands {0,2,3} under {+,*}
                    // become {6} with no operators left.
                    while (e == CalcError::Ok && !operators.empty()) {
                        e = ApplyTop(operands, operators);
                    }
                    operators.push_back(c);
                } else if (c == u'^') {
                    // A power waits for its right operand instead of being applied at once. A
                    // second "^" on top of it is refused.
                    if (operators.back() == u'^') return CalcError::PowerChain;
                    operators.push_back(c);
                } else {
                    e = Multiplicative(c, operands, operators);
                }
                if (e != CalcError::Ok) return e;
                expectOperator = false;
                ++pos;
            } else {
                if (expectOperator) return CalcError::OperandWithoutOperator;
                double value = 0;
                const size_t used = ReadNumber(text_, pos, value);
                if (used == 0) return CalcError::NoNumber;
                pos += used;
                PushOperand(value, operands, operators);
                // Only one blank is skipped. "2 (3)" gives 6, but "2  (3)" gives
                // OperandWithoutOperator.
                if (pos < text_.size() && IsSpaceOrTab(text_[pos])) ++pos;
                // Any letter after a number multiplies, Pi included, as in "2pi" or "3sin(0)".
                if (pos < text_.size() && (text_[pos] == u'(' || IsLetter(text_[pos]))) {
                    if (CalcError e = Multiplicative(u'*', operands, operators); e != CalcError::Ok)
                        return e;
                    expectOperator = false;
                } else {
                    expectOperator = true;
                }
            }
        }

        // Without a ")" the end of the text closes the level.
        if (pos < text_.size()) {  // the level's ")"
            ++pos;
            if (pos < text_.size() && IsSpaceOrTab(text_[pos])) ++pos;
        }
        // Every level writes this, and the outermost writes last, so its position is what remains
        // on success.
        if (end_ != nullptr) *end_ = pos;
        // More operators than operands means something lacks its operand. For "2*sin" the
        // operators {+,*,7} stand over the operands {0,2}.
        if (operators.size() > operands.size()) return CalcError::OperandMissing;
        while (!operators.empty()) {
            if (CalcError e = ApplyTop(operands, operators); e != CalcError::Ok) return e;
        }
        result = operands[0];
        return CalcError::Ok;
    }

  private:
    bool StartsPi(size_t pos) const { return MatchWordAtIgnoreCase(text_, pos, u"pi"); }

    // Applies the pending functions on top of the operator stack, the latest first.
    static double ApplyUnaryFunctions(double value, std::vector<char16_t>& operators) {
        // Functions can only sit at the top, since the next operand consumes them. "sqrt sin 0.5"
        // is therefore sqrt(sin(0.5)).
        while (!operators.empty() && operators.back() < kFirstOperatorCode) {
            value = ApplyFunction(operators.back(), value);
            operators.pop_back();
        }
        return value;
    }

    static void PushOperand(double value, std::vector<double>& operands,
                            std::vector<char16_t>& operators) {
        operands.push_back(ApplyUnaryFunctions(value, operators));
    }

    // Applies the top operator to the two top operands.
    static CalcError ApplyTop(std::vector<double>& operands, std::vector<char16_t>& operators) {
        const char16_t op = operators.back();
        if (op < kFirstOperatorCode)
            return CalcError::OperandMissing;  // a function without operand
        // Empty text reaches this point: operand {0} under the seed "+".
        if (operands.size() < 2) return CalcError::TooFewOperands;
        const double b = operands.back();
        operands.pop_back();
        // The result replaces the lower operand in place.
        double& a = operands.back();
        switch (op) {
            case u'+':
                a = a + b;
                break;
            case u'-':
                a = a - b;
                break;
            case u'*':
                a = a * b;
                break;
            case u'/':
                a = a / b;
                break;
            case u'%':
                // fmod keeps the sign of a, so -7 % 3 is -1.
                a = std::fmod(a, b);
                break;
            default:
                // "^" is the only operator character left for this branch.
                a = std::pow(a, b);
                break;
        }
        operators.pop_back();
        return CalcError::Ok;
    }

    // "*", "/", "%" and implicit multiplication: every pending operator that binds at least as
    // tightly is applied first, so that a/b^c*d is (a/b^c)*d.
    static CalcError Multiplicative(char16_t op, std::vector<double>& operands,
                                    std::vector<char16_t>& operators) {
        while (!operators.empty()) {
            const char16_t top = operators.back();
            if (top != u'*' && top != u'/' && top != u'%' && top != u'^') break;
            if (CalcError e = ApplyTop(operands, operators); e != CalcError::Ok) return e;
        }
        operators.push_back(op);
        return CalcError::Ok;
    }

    std::u16string_view text_;
    size_t* end_;
};

}  // namespace

CalcError EvaluateExpression(std::u16string_view text, size_t* end, double* value) {
    // A NUL unit ends the text.
    text = text.substr(0, text.find(u'\0'));
    // Units above 126 are refused before evaluation, so ReadNumber's narrowing copy sees only
    // ASCII.
    if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 126; })) {
        return CalcError::NoNumber;
    }
    Evaluator evaluator(text, end);
    size_t pos = 0;
    double result = 0;
    const CalcError e = evaluator.Level(pos, 0, result);
    // The value is written only on success.
    if (e == CalcError::Ok && value != nullptr) *value = result;
    return e;
}

}  // namespace tolvane
