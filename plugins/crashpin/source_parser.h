// Reads copied source text into a CodeTree (layout in code_tree.h). A line reader, not a
// grammar: it recognises declaration lines by their first word, attribute groups "<" ... ">" and
// brace blocks "{" ... "}", and keeps every other line as a code line.
//
// Lines end with CR LF; a lone CR or LF is an ordinary character inside a line. The text ends at
// its end or at its first U+0000, whichever comes first. Every character that is not a line's
// indentation, a blank line or a separating blank ends up in the tree, including a last line
// without CR LF.
//
// Stateless; each call works only on its own text and tree.
#pragma once

#include <string_view>

#include "plugins/crashpin/code_tree.h"

namespace tolvane::crashpin {

// The deepest brace nesting the parser accepts. Deeper text is refused rather than recursed
// into, so a hostile selection cannot exhaust the stack of the thread that parses it.
inline constexpr int kMaxBlockDepth = 100;

// Appends the items of `text` to `tree`. False when the text nests braces deeper than
// kMaxBlockDepth; the tree then holds what was read before and must not be written back.
bool ParseSourceText(std::u16string_view text, CodeTree& tree);

}  // namespace tolvane::crashpin
