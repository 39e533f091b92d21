// What the calculator asks of the host program: a result row of its own mark, the host's text
// matching and an in-window notification. SdkCalculatorHost (sdk_calculator_host.h) speaks the
// host protocol through the SDK; tests may hand in a fake.
//
// Implementations are safe to call from any thread (the host's functions are).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tolvane::calculator {

class CalculatorHost {
  public:
    virtual ~CalculatorHost() = default;

    // Adds a row of the plug-in's mark to the results of the search `serial` (appended, its
    // texts taken as they are); the host refuses it for a stale serial.
    virtual void AddResultRow(int32_t serial, std::u16string_view key,
                              std::span<const uint8_t> icon, std::u16string_view name,
                              std::u16string_view directory, std::u16string_view time) = 0;
    // Whether the host's matching (wildcards, pinyin, its own settings) finds the pattern in the
    // subject; false when the host gives no matcher.
    virtual bool MatchText(std::u16string_view subject, std::u16string_view pattern) = 0;
    // An in-window notification that closes itself.
    virtual void ShowNotification(std::u16string_view title, std::u16string_view content) = 0;
};

}  // namespace tolvane::calculator
