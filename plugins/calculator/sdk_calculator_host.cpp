/*
 * Adapts the calculator's host calls to the SDK's C-style functions. Each method copies its string
 * views into owned UTF-16 strings, so that the SDK gets NUL-terminated pointers, then forwards
 * them along with the fixed extra arguments that call takes.
 */
#include "plugins/calculator/sdk_calculator_host.h"

#include <string>

#include "sdk/sdk.h"
#include "sdk/sdk_calls.h"

namespace tolvane::calculator {

void SdkCalculatorHost::AddResultRow(int32_t serial, std::u16string_view key,
                                     std::span<const uint8_t> icon, std::u16string_view name,
                                     std::u16string_view directory, std::u16string_view time) {
    // A string_view need not end in a NUL, so each one is copied into a string before c_str is
    // taken.
    const std::u16string k(key), n(name), d(directory), t(time);
    // The fixed slots take 1 and 0, and the three columns this row does not fill get empty texts.
    AddResultItem(serial, k.c_str(), 1, icon, 0, n.c_str(), d.c_str(), u"", t.c_str(), u"", u"");
}

bool SdkCalculatorHost::MatchText(std::u16string_view subject, std::u16string_view pattern) {
    // The matcher InitSdk kept: the host's function 201.
    const MatchTextUtf16Function match = SdkState.matchText;
    if (match == nullptr) return false;
    const std::u16string s(subject), p(pattern);
    // Only a return of exactly 1 counts as a match, so any other value reads as no match, just as
    // a missing matcher does.
    return match(s.c_str(), p.c_str()) == 1;
}

void SdkCalculatorHost::ShowNotification(std::u16string_view title, std::u16string_view content) {
    const std::u16string t(title), c(content);
    tolvane::ShowNotification(t.c_str(), c.c_str(), u"");
}

}  // namespace tolvane::calculator
