// Size texts: "1.5 GB", "10KB", "7 byte" read into a number of bytes.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvane {

// A number, optionally followed by a unit T, TB, G, GB, M, MB, K, KB (1024 per step), byte or b,
// any letter case, with or without a blank between. A third token is ignored ("7 bytes" is 7).
// Returns the byte count truncated toward zero, or -1 when the text is not of this form or the
// count does not fit in 64 bits. A negative number gives a negative count ("-1 K" is -1024).
int64_t ParseSizeWithUnit(std::u16string_view text);

}  // namespace tolvane
