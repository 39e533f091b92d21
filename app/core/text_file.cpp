/*
 * Reads the whole file as raw bytes, then hands them to DecodeTextAutoDetect to pick the encoding
 * and produce UTF-16 text.
 */
#include "app/core/text_file.h"

#include <fstream>
#include <iterator>
#include <string>

#include "platform/text_codec.h"
#include "util/text_encoding.h"

namespace tolvane {

std::u16string ReadTextFile(std::u16string_view path) {
    if (path.empty()) return {};
    std::ifstream in(Utf16ToUtf8(path), std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error partway through gives empty text, not a partial decode.
    if (in.bad()) return {};
    std::u16string text;
    DecodeTextAutoDetect(bytes, &text);
    return text;
}

}  // namespace tolvane
