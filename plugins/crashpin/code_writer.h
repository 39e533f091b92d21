// Writes a CodeTree (layout in code_tree.h) back as source text: one item per line, CR LF after
// every line, one blank of indentation per level of list nesting and per block, words and
// attributes joined by single blanks, braces on lines of their own.
//
// Stateless; works only on the tree and the output it is given, on the caller's thread. Items of
// a kind the parser never builds are reported in a message box and skipped.
#pragma once

#include <string>

#include "plugins/crashpin/code_tree.h"

namespace tolvane::crashpin {

// Empties `output`, then writes the whole tree into it. An empty tree gives an empty text.
void JSON转代码(const CodeTree& tree, std::u16string& output);

}  // namespace tolvane::crashpin
