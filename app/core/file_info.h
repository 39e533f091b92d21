// File times, size and attributes of one path, as the index records them. Thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvane {

// Attribute bits reported by GetFileTimes.
inline constexpr int32_t kFileAttributeReadOnly = 0x1;
inline constexpr int32_t kFileAttributeHidden = 0x2;  // the name begins with "."
inline constexpr int32_t kFileAttributeDirectory = 0x10;
inline constexpr int32_t kFileAttributeNormal = 0x80;    // none of the others
inline constexpr int32_t kFileAttributeSymlink = 0x400;  // a symbolic link (never followed)

// The first day an automation date holds (0100-01-01): what a last-write time before it reads.
inline constexpr double kBadWriteDate = -657434.0;

// Looks the path up without following a final symbolic link. Returns false when it does not
// exist (every output is then left as it was). Otherwise fills each output the caller passes:
// size in bytes, attributes, and the creation (birth, else status change), last-access and
// last-write times as automation dates in local time. A creation or access time that cannot be
// converted reads 0.0; a last-write time outside the years the form holds reads the nearest time
// it holds (kBadWriteDate, its first day, for one before them).
bool GetFileTimes(std::u16string_view path, int64_t* size = nullptr, int32_t* attributes = nullptr,
                  double* created = nullptr, double* accessed = nullptr, double* written = nullptr);

}  // namespace tolvane
