// Helpers of the table file tests: a scratch folder, whole-file reads and writes, and a builder
// of file images byte by byte.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "util/temp_folder.h"

namespace tolvane::testing_files {

// A temporary folder whose files the tests name by UTF-8 or UTF-16 paths.
class ScratchFolder {
  public:
    std::string File(const std::string& name) const { return folder_.Path(name); }
    std::u16string File16(const std::string& name) const { return Utf8ToUtf16(File(name)); }
    std::string path() const { return folder_.path().string(); }

  private:
    TempFolder folder_{"tabledb"};
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Builds a file image: little-endian integers, UTF-16LE units, raw bytes.
class Bytes {
  public:
    Bytes& I32(int32_t v) { return Raw(&v, 4); }
    Bytes& I64(int64_t v) { return Raw(&v, 8); }
    Bytes& U8(uint8_t v) { return Raw(&v, 1); }
    Bytes& F64(double v) { return Raw(&v, 8); }
    // The units of `text`, then a NUL unit.
    Bytes& Text(std::u16string_view text) {
        Raw(text.data(), 2 * text.size());
        return Raw(u"", 2);
    }
    // A field definition with its length word.
    Bytes& Field(std::u16string_view name, uint8_t type, int32_t size, int32_t offset,
                 int32_t indexed = 0) {
        const int32_t nameBytes = int32_t(2 * (name.size() + 1));
        I32(nameBytes + 17).I32(nameBytes).Text(name).U8(type);
        return I32(size).I32(offset).I32(indexed);
    }
    Bytes& Raw(const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
        return *this;
    }
    const std::vector<uint8_t>& get() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace tolvane::testing_files
