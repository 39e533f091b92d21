// Reads copied source text into a CodeTree (layout in code_tree.h). A line reader, not a
// grammar: it recognises declaration lines by their first word, attribute groups "<" ... ">" and
// brace blocks "{" ... "}", and keeps every other line as a code line.
//
// Lines end with CR LF; a lone CR or LF is an ordinary character inside a line. A top-level line
// that starts with "<" is an attribute group only when a ">" closes it on that line (a file
// header); otherwise it is a code line like any other. The text ends at
// its end or at its first U+0000, whichever comes first. Every character that is not a line's
// indentation, a blank line or a separating blank ends up in the tree, including a last line
// without CR LF.
//
// Stateless; each call works only on its own text and tree.
#pragma once

#include <cstdint>
#include <string_view>

#include "plugins/crashpin/code_tree.h"
#include "plugins/crashpin/source_layout.h"

namespace tolvane::crashpin {

// The deepest brace nesting the parser accepts. Deeper text is refused rather than recursed
// into, so a hostile selection cannot exhaust the stack of the thread that parses it.
inline constexpr int kMaxBlockDepth = 100;

// The braces a parse could not pair. The tree of such a text is still complete (a block left open
// runs to the end of the text, a stray "}" is a code line), but writing it back would add or move
// braces the user never wrote.
struct BraceReport {
    int32_t unclosedBlocks = 0;  // "{" that no "}" closes before the text ends
    int32_t strayClosings = 0;   // "}" at the start of a top-level line with no "{" open there

    bool Balanced() const { return unclosedBlocks == 0 && strayClosings == 0; }
};

// Appends the items of `text` to `tree`. False when the text nests braces deeper than
// kMaxBlockDepth; the tree then holds what was read before and must not be written back.
// `braces`, when given, receives the braces that were left unpaired; `layout`, when given, notes
// where the code lines, blocks and attribute groups stand in `text` (it must have been made for
// that same text).
bool ParseSourceText(std::u16string_view text, CodeTree& tree, BraceReport* braces = nullptr,
                     SourceLayout* layout = nullptr);

}  // namespace tolvane::crashpin
