/*
 * Maps the NetQueryHost row interface onto the SDK's host calls, with no state of its own. Each
 * method forwards to its SDK counterpart and fills in fixed values for the arguments the interface
 * has no place for. The mark that row removal needs comes from SdkState.
 */
#include "plugins/netquery/sdk_netquery_host.h"

#include "sdk/host_calls.h"
#include "sdk/sdk.h"
#include "sdk/sdk_calls.h"

namespace tolvane {

void SdkNetQueryHost::AddResultRow(int32_t serial, const char16_t* key,
                                   std::span<const uint8_t> icon, int32_t parseHighlight,
                                   const char16_t* name, const char16_t* directory,
                                   const char16_t* size, const char16_t* time,
                                   const char16_t* data) {
    // The interface has no arguments for the value 1 before the icon or for the final text, so
    // both are fixed here: 1 and an empty text.
    AddResultItem(serial, key, 1, icon, parseHighlight, name, directory, size, time, data, u"");
}

void SdkNetQueryHost::UpdateResultRow(int32_t serial, const char16_t* key,
                                      std::span<const uint8_t> icon, const char16_t* name,
                                      const char16_t* directory, const char16_t* size,
                                      const char16_t* time, const char16_t* data) {
    // The last argument is always nullptr here, where AddResultRow passes an empty text in the
    // same place.
    UpdateResultItem(serial, key, icon, name, directory, size, time, data, nullptr);
}

void SdkNetQueryHost::RemoveResultRows(int32_t serial, const char16_t* key) {
    // Adds the plug-in's own mark from SdkState between the serial and the key.
    host::RemoveResultRows(serial, SdkState.mark.c_str(), key);
}

std::u16string SdkNetQueryHost::QueryText() { return GetQueryText(); }

}  // namespace tolvane
