// Helpers shared by the crash-locating plug-in's tests: readable fixtures and tree dumps.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_codec.h"
#include "plugins/crashpin/code_tree.h"
#include "util/json_writer.h"

namespace tolvane::crashpin {

// UTF-8 fixture text with every "\n" written as CR LF, the line end of copied source text.
inline std::u16string Crlf(std::string_view utf8) {
    std::u16string text;
    for (char16_t c : Utf8ToUtf16(utf8)) {
        if (c == u'\n') text += u'\r';
        text += c;
    }
    return text;
}

// The tree as compact JSON in UTF-8, for comparing against a golden text.
inline std::string Dump(const KeyValueList& list) {
    std::u16string out;
    JsonWriter writer;
    WriteJsonList(writer, kJsonUtf16, out, list.root(), -1);
    return Utf16ToUtf8(out);
}

inline std::string U8(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

}  // namespace tolvane::crashpin
