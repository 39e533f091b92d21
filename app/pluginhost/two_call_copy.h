// The two-call copy of the host's getters: called with length 0 a getter returns the value's
// length n (UTF-16 units without the NUL, or bytes) and writes nothing; called with length n it
// writes the value (a text followed by one NUL, so the buffer holds n + 1 units; bytes exactly n)
// and returns n; any other length (negative ones too) returns -1 and writes nothing. The value is
// computed afresh by the caller at each call.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tolvane {

inline int32_t TwoCallCopy(std::u16string_view value, char16_t* buffer, int32_t length) {
    const auto n = static_cast<int32_t>(value.size());
    if (length == 0) return n;
    if (length != n || buffer == nullptr) return -1;
    value.copy(buffer, value.size());
    buffer[n] = u'\0';
    return n;
}

inline int32_t TwoCallCopy(const std::vector<uint8_t>& value, uint8_t* buffer, int32_t length) {
    const auto n = static_cast<int32_t>(value.size());
    if (length == 0) return n;
    if (length != n || buffer == nullptr) return -1;
    if (n > 0) std::memcpy(buffer, value.data(), value.size());
    return n;
}

}  // namespace tolvane
