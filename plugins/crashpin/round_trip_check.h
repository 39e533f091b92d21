// The promise that parsing copied text and writing it back, without instrumenting, loses and
// changes nothing but what the writer deliberately normalises. Used by the round-trip test and
// the fuzz target.
//
// Deliberate normalisations, all of which this comparison ignores:
//  - whitespace (blank, CR, LF) outside words: indentation, blank lines (dropped inside blocks,
//    added after top-level items), line breaks around braces, attribute groups and "=", runs of
//    blanks between attributes and around "=";
//  - an empty attribute group "<>" is not written, and a top-level class without braces gets an
//    empty "{" "}" block;
//  - a group or blocks left open at the end of the text are closed there (">", then "}"s);
//  - the text ends at its first U+0000.
// TAB is never whitespace here: the parser keeps every TAB.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane::crashpin {

namespace round_trip_detail {

inline bool IsSeparator(char16_t c) {
    return c == u' ' || c == u'\r' || c == u'\n';
}

inline bool IsPunctuation(char16_t c) {
    return c == u'<' || c == u'>' || c == u'{' || c == u'}' || c == u'=';
}

// Pushes a token, cancelling it against an opening "<" or "{" right before it.
inline void Push(std::vector<std::u16string>& stack, std::u16string token) {
    if (!stack.empty() &&
        ((token == u">" && stack.back() == u"<") || (token == u"}" && stack.back() == u"{"))) {
        stack.pop_back();
    } else {
        stack.push_back(std::move(token));
    }
}

// Words and punctuation, whitespace dropped, with every empty "<>" and "{}" pair cancelled.
inline std::vector<std::u16string> Reduced(std::u16string_view text) {
    std::vector<std::u16string> stack;
    std::u16string word;
    for (char16_t c : text) {
        if (IsSeparator(c) || IsPunctuation(c)) {
            if (!word.empty()) Push(stack, std::move(word));
            word.clear();
            if (IsPunctuation(c)) Push(stack, std::u16string(1, c));
        } else {
            word += c;
        }
    }
    if (!word.empty()) Push(stack, std::move(word));
    return stack;
}

}  // namespace round_trip_detail

// Whether `written`, the writer's output for `copied`, is `copied` up to the normalisations
// listed above.
inline bool SameUpToNormalisation(std::u16string_view copied, std::u16string_view written) {
    using namespace round_trip_detail;
    copied = copied.substr(0, copied.find(u'\0'));
    const std::vector<std::u16string> expected = Reduced(written);
    size_t openBlocks = 0;
    for (char16_t c : copied)
        openBlocks += c == u'{';
    for (bool closeGroup : {false, true}) {
        std::vector<std::u16string> closed = Reduced(copied);
        if (closeGroup) Push(closed, u">");
        for (size_t k = 0;; ++k) {
            if (closed == expected) return true;
            if (k == openBlocks) break;
            Push(closed, u"}");
        }
    }
    return false;
}

}  // namespace tolvane::crashpin
