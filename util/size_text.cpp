/*
 * Reads a size text such as "1.5 GB" into a byte count. A TokenScanner that knows the unit words
 * splits the text, and the first token must be a number. The optional second token picks a power
 * of 1024, and the result is truncated toward zero.
 */
#include "util/size_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include "util/text_helpers.h"
#include "util/token_scanner.h"

namespace tolvane {

int64_t ParseSizeWithUnit(std::u16string_view text) {
    TokenScanner scanner;
    for (std::u16string_view unit :
         {u"T", u"TB", u"G", u"GB", u"M", u"MB", u"K", u"KB", u"byte", u"b"}) {
        scanner.AddSymbol(unit);
    }
    if (!scanner.Tokenize(text)) return -1;
    const int32_t kind = scanner.tokenKinds[0];
    if (kind != kTokenInt32 && kind != kTokenInt64 && kind != kTokenDouble) return -1;

    // The token is digits with an optional "-" and ".", so it is plain ASCII.
    const std::u16string& number = scanner.tokenTexts[0];
    const std::string narrow(number.begin(), number.end());
    double value = 0;
    const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    // The whole token must parse; a partial read leaves text after end and gives -1.
    if (ec != std::errc() || end != narrow.data() + narrow.size()) return -1;

    // Only exactly two tokens give a unit; any other count leaves it empty, so the number is taken
    // as plain bytes.
    const std::u16string unit = scanner.tokenTexts.size() == 2 ? scanner.tokenTexts[1] : u"";
    int steps = -1;
    if (unit.empty() || TextEquals(unit, u"byte", false) || TextEquals(unit, u"b", false)) {
        steps = 0;
    } else {
        const std::u16string_view units[] = {u"K", u"M", u"G", u"T"};
        for (int k = 0; k < 4; ++k) {
            if (TextEquals(unit, units[k], false) ||
                TextEquals(unit, std::u16string(units[k]) + u"B", false)) {
                // Example: "1.5 GB" matches G at k = 2, so steps is 3 and the value is 1.5 × 1024³
                // = 1610612736.
                steps = k + 1;
            }
        }
    }
    if (steps < 0) return -1;
    for (int k = 0; k < steps; ++k)
        value *= 1024;
    // Outside the int64 range (2^63 exactly included) the truncation would be undefined.
    if (!(std::fabs(value) < 9223372036854775808.0)) return -1;
    return static_cast<int64_t>(value);
}

}  // namespace tolvane
