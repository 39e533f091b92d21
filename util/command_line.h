// The command-line text form of a KeyValueTable: tokens separated by blanks (U+0020), each
// key=value or a bare word (a key with a null value). A value in double quotes may hold blanks;
// inside it \\ \" \r \n \t are escapes. The KeyValueTable methods FromCommandLine,
// SetCommandLineValue and ToCommandLine implement it; this header offers the pieces the program
// needs besides them. Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The argument text of the process rebuilt from its arguments (UTF-8): joined with one blank;
// an argument holding a blank, a double quote or a control character is quoted the way
// FromCommandLine reads it back.
std::u16string CommandLineTextFromArguments(const std::vector<std::string>& arguments);

// A key or value written for the command line: unchanged when it needs no quoting, otherwise in
// double quotes; `escape` adds the escapes FromCommandLine resolves in quoted values.
std::u16string QuoteCommandLineText(std::u16string_view text, bool escape);

}  // namespace tolvane
