// libFuzzer target for the expression calculator, which every search text reaches, and the
// number texts its answer is shown with. Not part of ctest; run it with
//
//   scripts/fuzz.sh calc -max_len=512 -dict=util/calculator_fuzz.dict
//
// The first byte picks how the rest becomes text (UTF-16LE units or UTF-8). Besides running
// without a fault, the evaluation must be repeatable, its stop must lie inside the text, and the
// text up to the stop must evaluate to the same answer.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/calculator.h"
#include "util/fuzz_input.h"
#include "util/number_text.h"

using namespace tolvane;

namespace {

bool SameValue(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ModeAndText input;
    if (!TakeModeAndText(data, size, input)) return 0;
    const std::u16string& text = input.text;

    size_t end = text.size() + 1;
    double value = 0;
    const CalcError error = EvaluateExpression(text, &end, &value);
    double again = 0;
    if (EvaluateExpression(text, nullptr, &again) != error) abort();
    if (error == CalcError::Ok) {
        if (end > text.size() || !SameValue(again, value)) abort();
        double prefix = 0;
        if (EvaluateExpression(std::u16string_view(text).substr(0, end), nullptr, &prefix) !=
                CalcError::Ok ||
            !SameValue(prefix, value)) {
            abort();
        }
        if (DoubleCellText(value).empty()) abort();
    }
    IsPlainDecimal(text);
    ParseLeadingDouble(text);
    ParseSaturatingInt64(text);
    return 0;
}
