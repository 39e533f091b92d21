// Whole-text wildcard comparison: "*" stands for any run of characters (the empty run too; several
// in a row act as one) and "?" for exactly one character; every other character matches itself,
// A-Z and a-z alike (nothing else is folded). An empty pattern matches only an empty text.
// MatchWildcardText works on UTF-16 units; MatchWildcardUtf8 on UTF-8 characters, each a lead
// byte and the continuation bytes its value announces (0xC2-0xDF two bytes, 0xE0-0xEF three,
// 0xF0-0xF4 four, any other byte one), so "?" takes a whole character.
// Pure functions; thread-safe.
#pragma once

#include <string_view>

namespace tolvane {

bool MatchWildcardText(std::u16string_view text, std::u16string_view pattern);

// Text and pattern end at their first NUL byte (or at the end of the view).
bool MatchWildcardUtf8(std::string_view text, std::string_view pattern);

}  // namespace tolvane
