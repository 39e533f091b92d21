// How names and paths become text for the clipboard. A file name is bytes: usually UTF-8, but it
// may hold bytes that are not (kept as lone surrogates U+DC80-U+DCFF, platform/text_codec.h) and
// line breaks. A text copy must still name the file exactly:
//
// - QuotedNameText: the UTF-8 line a copy shows. A name of printable UTF-8 stays as it is. Any
//   other name is written in the shell's $'...' quoting, which a shell reads back into the same
//   bytes: a byte that is not UTF-8 as \xHH, a line feed as \n, a carriage return as \r, a tab as
//   \t, other control characters as \xHH, the line and paragraph separators (U+0085, U+2028,
//   U+2029) as \uHHHH, and a backslash or quote inside as \\ or \'. A name that itself begins
//   with $' is quoted too, so that every quoted line means one name.
// - NameBytes: the exact bytes of the name.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

std::string QuotedNameText(std::u16string_view name);
std::string NameBytes(std::u16string_view name);

// The clipboard forms of a list of names, one entry each.
struct NameListText {
    std::string text;   // QuotedNameText of each, each followed by "\n" (UTF-8)
    std::string bytes;  // NameBytes of each, each followed by a NUL byte
};
NameListText NameListTexts(const std::vector<std::u16string>& names);

}  // namespace tolvane
