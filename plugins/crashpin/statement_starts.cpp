/*
 * Finds the lines of CR LF text that begin a statement by running StatementScanner once over the
 * text, line by line, from the StatementStarts constructor. The constructor keeps the ascending
 * list of starts, a message for a comment or raw string left open, and whether the braces pair.
 * For each line, ScanLine first decides from the state left by earlier lines whether the line
 * begins a statement, and only then scans it to update that state. Embedded C++ lines, and lines
 * that a C++ backslash, block comment or raw string carries on, go through ScanCpp; all other
 * lines go through ScanSourceLine. Both share the lexical mode, the brace balance and the
 * open-statement flag, so lines must be scanned in order.
 */
#include "plugins/crashpin/statement_starts.h"

#include <algorithm>

namespace tolvane::crashpin {

namespace {

constexpr bool IsSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

// Any unit from 0x80 up counts, so CJK identifiers and surrogate halves join a word. Digits count
// too, so "u8R" reads as one word.
constexpr bool IsWordUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c >= 0x80;
}

constexpr bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The last C++ token that matters for where a statement ends or a brace belongs.
enum class Last { None, Semicolon, Block, CloseBlock, CloseParen, Header, Word, Other };

class StatementScanner {
  public:
    explicit StatementScanner(std::u16string_view text) : text_(text) {}

    // The loop runs while start <= size, so an empty text still scans one empty line at 0. A text
    // ending in CR LF scans an empty last line at text_.size(), which can be recorded as a start.
    // Line starts only grow, so starts stays ascending for the binary search in At.
    void Run(std::vector<size_t>& starts, std::u16string& unclosed, bool& bracesPair) {
        size_t start = 0;
        while (start <= text_.size()) {
            size_t end = text_.find(u"\r\n", start);
            if (end == std::u16string_view::npos) end = text_.size();
            ScanLine(start, end, starts);
            if (end == text_.size()) break;
            start = end + 2;
        }
        // Only an open block comment or raw string yields a message; any other state left at the
        // end leaves unclosed untouched.
        if (in_ == In::BlockComment) unclosed = u"没有结束的注释 /* …";
        if (in_ == In::RawString) unclosed = u"没有结束的原始字符串 R\"(…";
        // A "}" met at balance 0 sets the underflow flag for good. So "}" followed by "{" fails
        // even though the balance ends at 0.
        bracesPair = braceBalance_ == 0 && !braceUnderflow_;
    }

  private:
    enum class In { Code, LineComment, BlockComment, RawString, Text };

    // The mark is decided before the line is scanned, from what earlier lines left open. It
    // records the line's own start, with its indentation and "@" included.
    void ScanLine(size_t start, size_t end, std::vector<size_t>& starts) {
        size_t i = start;
        while (i < end && IsSpaceOrTab(text_[i]))
            ++i;
        // "@" counts only when a blank or the line end follows it, so "@x" is a source-language
        // line. Only the "@" is skipped; the blank after it stays in line.
        const bool embedded = i < end && text_[i] == u'@' && (i + 1 == end || IsSpaceOrTab(text_[i + 1]));
        if (embedded) ++i;
        const std::u16string_view line = text_.substr(i, end - i);
        const bool clean = !continued_ && in_ == In::Code;
        // clean requires that no backslash joined this line to the last and that no comment or
        // literal runs into it. parens_, statementOpen_ and nonBlocks_ catch a C++ statement still
        // open, and HeldBack applies only to embedded lines.
        if (clean && parens_ == 0 && !statementOpen_ && nonBlocks_ == 0 &&
            !(embedded && HeldBack(line))) {
            starts.push_back(start);
        }
        // A line ending in a backslash is joined with the next, in C++ outside raw strings.
        // (GCC joins them also with blanks between the backslash and the line end.)
        const bool endsInBackslash = Trimmed(line).ends_with(u'\\');
        // A line without "@" is still C++ when the line before left a backslash continuation, a
        // block comment or a raw string open. An example is ")x\";", which closes a raw string
        // opened on an earlier line.
        if (embedded || continuedCpp_) {
            // continued_ still describes the line before at this point, so a "#define" ending in a
            // backslash keeps the next line a directive. directive_ is updated only after the
            // scan.
            const bool directive = (clean && FirstNonBlank(line) == u'#') ||
                                   (directive_ && continued_);
            ScanCpp(line, directive);
            directive_ = directive;
            // A literal is ended by its line unless a backslash carries it on.
            if (in_ == In::Text && !endsInBackslash) in_ = In::Code;
            if (in_ == In::LineComment && !endsInBackslash) in_ = In::Code;
            // A backslash inside a raw string joins nothing, so it does not carry the line on.
            continued_ = endsInBackslash && in_ != In::RawString;
            continuedCpp_ = continued_ || in_ == In::BlockComment || in_ == In::RawString;
        } else {
            // ScanSourceLine never calls Token, so a source line opens no C++ statement; it can
            // only end one. For example, "甲 = 1" ends the statement when it is the body of "@ if
            // (x)" on the line before.
            ScanSourceLine(line);
            continued_ = endsInBackslash && in_ == In::Code;
            const std::u16string_view content = Trimmed(line);
            // A complete line is a statement of its own; a brace line only opens or closes a
            // block of the source language, which C++ does not see.
            if (!continued_ && in_ == In::Code && content != u"{" && content != u"}") {
                statementOpen_ = false;
            }
        }
    }

    static char16_t FirstNonBlank(std::u16string_view line) {
        for (char16_t c : line) {
            if (!IsSpaceOrTab(c)) return c;
        }
        return u'\0';
    }

    static std::u16string_view Trimmed(std::u16string_view line) {
        while (!line.empty() && IsSpaceOrTab(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && IsSpaceOrTab(line.back()))
            line.remove_suffix(1);
        return line;
    }

    // A C++ line that continues the statement before it even where that one looks complete.
    bool HeldBack(std::u16string_view line) const {
        size_t i = 0;
        while (i < line.size() && IsSpaceOrTab(line[i]))
            ++i;
        size_t j = i;
        while (j < line.size() && IsWordUnit(line[j]))
            ++j;
        const std::u16string_view word = line.substr(i, j - i);
        // For "do { a(); }" followed by "while (x);", the "}" leaves last_ at CloseBlock, so the
        // while line is held back. A "while" after any other token is not held back.
        return word == u"else" || word == u"catch" || (word == u"while" && last_ == Last::CloseBlock);
    }

    // A source-language line: text literals with backslash escapes, "//" comments.
    void ScanSourceLine(std::u16string_view line) {
        for (size_t i = 0; i < line.size(); ++i) {
            const char16_t c = line[i];
            if (in_ == In::Text) {
                if (c == u'\\') {
                    // The backslash skips the unit after it, so an escaped quote keeps the literal
                    // open.
                    ++i;
                } else if (c == quote_) {
                    in_ = In::Code;
                }
                continue;
            }
            if (in_ != In::Code) return;  // a C++ comment or raw string runs on
            if (c == u'/' && i + 1 < line.size() && line[i + 1] == u'/') return;
            if (c == u'"') {
                in_ = In::Text;
                quote_ = c;
            } else {
                CountBrace(c);
            }
        }
    }

    void CountBrace(char16_t c) {
        if (c == u'{') {
            ++braceBalance_;
        } else if (c == u'}') {
            if (braceBalance_ == 0) braceUnderflow_ = true;
            --braceBalance_;
        }
    }

    void ScanCpp(std::u16string_view line, bool directive) {
        // Resetting per line keeps a word at the end of one line from being taken as the prefix of
        // a quote on the next.
        wordEnd_ = std::u16string_view::npos;
        size_t i = 0;
        while (i < line.size()) {
            const char16_t c = line[i];
            switch (in_) {
                case In::LineComment:
                    return;
                case In::BlockComment: {
                    const size_t close = line.find(u"*/", i);
                    if (close == std::u16string_view::npos) return;
                    in_ = In::Code;
                    i = close + 2;
                    continue;
                }
                case In::RawString: {
                    const size_t close = line.find(rawEnd_, i);
                    if (close == std::u16string_view::npos) return;
                    in_ = In::Code;
                    i = close + rawEnd_.size();
                    Token(Last::Word, directive);
                    continue;
                }
                case In::Text:
                    if (c == u'\\') {
                        // An escape skips two units. At the line's end this steps past it and ends
                        // the scan, leaving the literal open for ScanLine to close or carry on.
                        i += 2;
                        continue;
                    }
                    if (c == quote_) {
                        in_ = In::Code;
                        Token(Last::Word, directive);
                    }
                    ++i;
                    continue;
                case In::Code:
                    break;
            }
            if (IsSpaceOrTab(c)) {
                ++i;
            } else if (c == u'/' && i + 1 < line.size() && line[i + 1] == u'/') {
                in_ = In::LineComment;
                return;
            } else if (c == u'/' && i + 1 < line.size() && line[i + 1] == u'*') {
                in_ = In::BlockComment;
                i += 2;
            } else if (c == u'"') {
                // The word counts as a prefix only if it ended exactly at this quote. So R" opens
                // a raw string, while in R " the blank's branch has already cleared wordEnd_ at
                // the bottom of the loop.
                i = OpenQuote(line, i, wordEnd_ == i ? word_ : std::u16string_view());
            } else if (c == u'\'') {
                in_ = In::Text;
                quote_ = c;
                ++i;
            } else if (IsDigit(c) || (c == u'.' && i + 1 < line.size() && IsDigit(line[i + 1]))) {
                // A number, with its digit separators, exponent signs and suffix.
                ++i;
                // Apostrophes, and signs after e, E, p or P, stay inside the number. So 1'000
                // opens no character literal, and 1e-5 is one token.
                while (i < line.size() &&
                       (IsWordUnit(line[i]) || line[i] == u'.' || line[i] == u'\'' ||
                        ((line[i] == u'+' || line[i] == u'-') &&
                         (line[i - 1] == u'e' || line[i - 1] == u'E' || line[i - 1] == u'p' ||
                          line[i - 1] == u'P'))))
                    ++i;
                Token(Last::Word, directive);
            } else if (IsWordUnit(c)) {
                const size_t begin = i;
                while (i < line.size() && IsWordUnit(line[i]))
                    ++i;
                word_ = line.substr(begin, i - begin);
                wordEnd_ = i;
                const bool header = word_ == u"else" || word_ == u"do" || word_ == u"try";
                Token(header ? Last::Header : Last::Word, directive);
                // continue skips the reset below, keeping word_ and wordEnd_ for a quote that
                // follows at once.
                continue;
            } else {
                Punctuation(line, i, directive);
                ++i;
            }
            wordEnd_ = std::u16string_view::npos;
        }
    }

    // A '"' at `at`; `prefix` is the word glued to it. Returns where scanning goes on.
    size_t OpenQuote(std::u16string_view line, size_t at, std::u16string_view prefix) {
        const bool raw = prefix == u"R" || prefix == u"LR" || prefix == u"uR" || prefix == u"UR" ||
                         prefix == u"u8R";
        if (raw) {
            const size_t paren = line.find(u'(', at + 1);
            // The delimiter may be at most 16 units. For R"x( rawEnd_ becomes )x" and scanning
            // resumes after the "(". With no "(" on the line, or a longer delimiter, the quote
            // opens an ordinary text literal instead.
            if (paren != std::u16string_view::npos && paren - at - 1 <= 16) {
                rawEnd_ = u")";
                rawEnd_.append(line.substr(at + 1, paren - at - 1));
                rawEnd_ += u'"';
                in_ = In::RawString;
                return paren + 1;
            }
        }
        in_ = In::Text;
        quote_ = u'"';
        return at + 1;
    }

    void Punctuation(std::u16string_view line, size_t i, bool directive) {
        const char16_t c = line[i];
        CountBrace(c);
        // Braces inside a directive still count toward the balance, but nothing in a directive
        // touches the parentheses, the brace stack or the statement state.
        if (directive) return;  // a macro's text is no statement here
        switch (c) {
            case u'(':
                // A "(" whose previous token was "]", with blanks allowed between, is noted as a
                // lambda's parameter list. lastWasBracket_ is true only right after a "]".
                lambdaParens_.push_back(last_ == Last::Other && lastWasBracket_);
                ++parens_;
                Token(Last::Other, directive);
                break;
            case u')': {
                bool lambda = false;
                if (!lambdaParens_.empty()) {
                    lambda = lambdaParens_.back();
                    lambdaParens_.pop_back();
                }
                if (parens_ > 0) --parens_;
                // Closing a lambda's parameters yields Other rather than CloseParen. So in "auto f
                // = [](int v) {" the "{" is no block, and the lambda's body is not split into
                // statements.
                Token(lambda ? Last::Other : Last::CloseParen, directive);
                break;
            }
            case u';':
                // Inside parentheses, as in a for header, ";" ends nothing.
                if (parens_ == 0) {
                    last_ = Last::Semicolon;
                    statementOpen_ = false;
                } else {
                    Token(Last::Other, directive);
                }
                break;
            case u'{': {
                // A "{" opens a block only outside parentheses, and only after nothing, ";", a
                // block's "{" or "}", ")" or else, do or try. "if (x) {" and "void f() {" open
                // blocks; "= {", "[&] {" and "class A {" (last token a word) do not, and raise
                // nonBlocks_ instead.
                const bool block = parens_ == 0 &&
                                   (last_ == Last::None || last_ == Last::Semicolon ||
                                    last_ == Last::Block || last_ == Last::CloseBlock ||
                                    last_ == Last::CloseParen || last_ == Last::Header);
                braces_.push_back(block);
                if (block) {
                    last_ = Last::Block;
                    statementOpen_ = false;
                } else {
                    ++nonBlocks_;
                    Token(Last::Other, directive);
                }
                break;
            }
            case u'}': {
                // A "}" with no recorded "{" is taken as the end of a block.
                bool block = true;
                if (!braces_.empty()) {
                    block = braces_.back();
                    braces_.pop_back();
                }
                if (block) {
                    last_ = Last::CloseBlock;
                    statementOpen_ = false;
                } else {
                    --nonBlocks_;
                    // The initialiser or lambda brace closes, but its statement stays open. So in
                    // "2};" it is the ";" that ends it.
                    Token(Last::Other, directive);
                }
                break;
            }
            default:
                Token(Last::Other, directive);
        }
        // Set after Token, which clears it, so only a "]" leaves it true. Words and other
        // punctuation clear it; blanks leave it as it is.
        lastWasBracket_ = c == u']';
    }

    void Token(Last kind, bool directive) {
        if (directive) return;
        last_ = kind;
        statementOpen_ = true;
        lastWasBracket_ = false;
    }

    std::u16string_view text_;
    In in_ = In::Code;
    char16_t quote_ = u'"';
    std::u16string rawEnd_;
    bool continued_ = false;     // the last line ended in a backslash
    bool continuedCpp_ = false;  // ... and the next line is C++ whatever it starts with
    bool directive_ = false;     // the last line was a preprocessor line
    // Open C++ "(" outside directives; a ")" never takes it below 0.
    int64_t parens_ = 0;
    // True when a C++ token has come since the last ";" outside parentheses, the last block "{" or
    // "}", or the last complete source line.
    bool statementOpen_ = false;
    Last last_ = Last::None;
    bool lastWasBracket_ = false;
    std::vector<bool> lambdaParens_;  // per open "(": it follows a "]" (a lambda's parameters)
    std::vector<bool> braces_;        // per open C++ "{": it opens a block
    // Open braces that are no block; while it is above 0, no line begins a statement.
    int64_t nonBlocks_ = 0;
    // The last C++ word read on the current line, as a view into text_, and the index just past
    // it. wordEnd_ is npos unless that word ends exactly where scanning stands.
    std::u16string_view word_;
    size_t wordEnd_ = std::u16string_view::npos;
    // Net "{" minus "}" outside comments and literals, counted over both languages and over
    // directives.
    int64_t braceBalance_ = 0;
    bool braceUnderflow_ = false;
};

}  // namespace

StatementStarts::StatementStarts(std::u16string_view text) {
    StatementScanner(text).Run(starts_, unclosed_, bracesPair_);
}

// Only line starts are ever stored. So any other position, or a line start that begins no
// statement, gives false.
bool StatementStarts::At(size_t lineStart) const {
    return std::binary_search(starts_.begin(), starts_.end(), lineStart);
}

}  // namespace tolvane::crashpin
