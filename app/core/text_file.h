// Reading a whole text file whose encoding is not known in advance. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The file's text: UTF-16LE after an FF FE mark, UTF-8 after an EF BB BF mark, otherwise as the
// encoding detection reads the bytes (UTF-16LE, GBK or UTF-8). Empty for an empty path, a file
// that cannot be opened or read, and an empty file.
std::u16string ReadTextFile(std::u16string_view path);

}  // namespace tolvane
