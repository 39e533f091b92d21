#include "util/text_number_chain.h"

namespace tolvane {

// Placeholder until the expression evaluator and the size reader are in: neither reads anything.
bool TryEvaluateExpression(const std::u16string&, double&) {
    return false;
}
bool TryParseSizeWithUnit(const std::u16string&, int64_t&) {
    return false;
}

}  // namespace tolvane
