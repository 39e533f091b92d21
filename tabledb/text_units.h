// Conversions between the UTF-16LE texts of the table file and the UTF-8 texts a table keeps,
// written straight into the caller's memory with no temporary string: the loader converts
// millions of names this way. They give exactly what Utf16ToUtf8 and Utf8ToUtf16Lossless
// (platform/text_codec.h) give, lone surrogates U+DC80-U+DCFF standing for the bytes of names
// that are not UTF-8; plain ASCII goes through eight units at a time.
//
// Units are read from any address (file texts are not aligned). Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvane::text_units {

// The number of units from `units` (at most `maxUnits`) before the first zero unit; `maxUnits`
// when there is none.
size_t CountUnits(const uint8_t* units, size_t maxUnits);

// CountUnits, and whether every unit before the zero unit is below 0x80 (plain ASCII, whose
// UTF-8 form is one byte per unit).
size_t ScanUnits(const uint8_t* units, size_t maxUnits, bool& ascii);

// Writes the UTF-8 form of `count` ASCII units (ScanUnits said so) to `out`. It may write up to
// 7 bytes beyond the `count` bytes of the text, which the caller has room for.
void WriteAsciiUnits(const uint8_t* units, size_t count, char* out);

// The bytes of the UTF-8 form of `count` units, and the form itself written to `out` (which has
// room for Utf8Length bytes); WriteUtf8 returns the bytes written.
size_t Utf8Length(const uint8_t* units, size_t count);
size_t WriteUtf8(const uint8_t* units, size_t count, char* out);

// The UTF-16LE bytes of the lossless reading of `utf8`, written to `out` (room for 2 x
// utf8.size() bytes); returns the bytes written.
size_t WriteUtf16(std::string_view utf8, uint8_t* out);

}  // namespace tolvane::text_units
