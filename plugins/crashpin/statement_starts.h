// Which lines of copied source text begin a statement, so that a line put in front of them
// stands between two statements and changes nothing the code means.
//
// Lines end with CR LF. A line whose first non-blank unit is "@" followed by a blank (or nothing)
// is embedded C++ (the "@" and what follows it go to the C++ compiler); every other line is a
// source-language line, one statement each, whose text literals ("...", backslash escapes) may
// run on to the next line and whose "//" starts a comment. A line begins a statement when none
// of these is still open where it starts:
//  - a line ended by a backslash (C++ joins it with the next: a comment, a macro definition);
//  - a C++ block comment, text or character literal, or raw string R"delim( ... )delim";
//  - a source-language text literal;
//  - a C++ statement: parentheses not closed, or a last token that is no ";", no "{" of a block
//    and no "}" (an "if (...)", "else" or "do" header, an expression running on, a label);
//  - a C++ brace that is no block: an initialiser list, a lambda's body, a class body;
// and the line does not start with C++ "else" or "catch", nor with "while" right after a "}"
// (the end of a do-while). C++ preprocessor lines count as statements of their own.
//
// Immutable after construction; any thread may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::crashpin {

class StatementStarts {
  public:
    // Reads `text` once, in time linear in its length.
    explicit StatementStarts(std::u16string_view text);

    // Whether the line that starts at `lineStart` begins a statement (false for a position that
    // is no line start).
    bool At(size_t lineStart) const;

    // Empty when every comment and raw string the text opens is closed; otherwise what is left
    // open at its end (a text that cannot be read whole).
    const std::u16string& Unclosed() const { return unclosed_; }

    // Whether the "{" and "}" outside comments and literals, wherever they stand in their lines,
    // pair up (count and order).
    bool BracesPair() const { return bracesPair_; }

  private:
    std::vector<size_t> starts_;  // the line starts that begin a statement, ascending
    std::u16string unclosed_;
    bool bracesPair_ = true;
};

}  // namespace tolvane::crashpin
