// The web search's host on the host protocol, through the SDK: each call asks the host anew, and
// a function the host does not give reads as refused or empty.
// Thread-safe as far as the host functions are.
#pragma once

#include "plugins/netquery/netquery_host.h"

namespace tolvane {

class SdkNetQueryHost final : public NetQueryHost {
  public:
    void AddResultRow(int32_t serial, const char16_t* key, std::span<const uint8_t> icon,
                      int32_t parseHighlight, const char16_t* name, const char16_t* directory,
                      const char16_t* size, const char16_t* time, const char16_t* data) override;
    void UpdateResultRow(int32_t serial, const char16_t* key, std::span<const uint8_t> icon,
                         const char16_t* name, const char16_t* directory, const char16_t* size,
                         const char16_t* time, const char16_t* data) override;
    void RemoveResultRows(int32_t serial, const char16_t* key) override;
    std::u16string QueryText() override;
};

}  // namespace tolvane
