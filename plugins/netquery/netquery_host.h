// What the web search asks of the host program: rows of its own mark added, rewritten and
// removed for a search, and the current search text. SdkNetQueryHost (sdk_netquery_host.h) speaks
// the host protocol through the SDK; tests may hand in a fake.
//
// Implementations are safe to call from any thread (the host's functions are): the page workers
// call them from threads of their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tolvane {

class NetQueryHost {
  public:
    virtual ~NetQueryHost() = default;

    // Adds a row of the plug-in's mark after the other rows of the search `serial` (refused by
    // the host for a stale serial). A null text reaches the host as absent, which leaves the
    // field empty.
    virtual void AddResultRow(int32_t serial, const char16_t* key, std::span<const uint8_t> icon,
                              int32_t parseHighlight, const char16_t* name,
                              const char16_t* directory, const char16_t* size,
                              const char16_t* time, const char16_t* data) = 0;
    // Rewrites every row of the plug-in's mark and key in place; null texts as above.
    virtual void UpdateResultRow(int32_t serial, const char16_t* key,
                                 std::span<const uint8_t> icon, const char16_t* name,
                                 const char16_t* directory, const char16_t* size,
                                 const char16_t* time, const char16_t* data) = 0;
    // Removes every row of the plug-in's mark and key.
    virtual void RemoveResultRows(int32_t serial, const char16_t* key) = 0;
    // The text in the host's search box; empty when the host does not say.
    virtual std::u16string QueryText() = 0;
};

}  // namespace tolvane
