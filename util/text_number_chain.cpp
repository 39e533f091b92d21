/*
 * Wraps the expression evaluator and the size parser as try-style calls that return success and
 * write the result through a reference.
 */
#include "util/text_number_chain.h"

#include "util/calculator.h"
#include "util/size_text.h"

namespace tolvane {

bool TryEvaluateExpression(const std::u16string& text, double& value) {
    return EvaluateExpression(text, nullptr, &value) == CalcError::Ok;
}

bool TryParseSizeWithUnit(const std::u16string& text, int64_t& bytes) {
    bytes = ParseSizeWithUnit(text);
    return bytes != -1;
}

}  // namespace tolvane
