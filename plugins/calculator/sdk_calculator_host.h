// The calculator's host on the host protocol, through the SDK: each call asks the host anew, and
// a function the host does not give reads as refused or no match.
// Thread-safe as far as the host functions are.
#pragma once

#include "plugins/calculator/calculator_host.h"

namespace tolvane::calculator {

class SdkCalculatorHost final : public CalculatorHost {
  public:
    void AddResultRow(int32_t serial, std::u16string_view key, std::span<const uint8_t> icon,
                      std::u16string_view name, std::u16string_view directory,
                      std::u16string_view time) override;
    bool MatchText(std::u16string_view subject, std::u16string_view pattern) override;
    void ShowNotification(std::u16string_view title, std::u16string_view content) override;
};

}  // namespace tolvane::calculator
