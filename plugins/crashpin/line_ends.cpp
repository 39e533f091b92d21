/*
 * Finds which line-end form a copied text uses and converts between that form and CR LF.
 * CopiedLineEnds and WithCrLf share LineEndAt, so both treat CR LF as one line end and a lone CR
 * or LF as one each. WithLineEnds expects text whose line ends are all CR LF and turns only those
 * pairs into the chosen form.
 */
#include "plugins/crashpin/line_ends.h"

namespace tolvane::crashpin {

namespace {

// The length of the line end at `i` (2 for CR LF, 1 for LF or CR alone), 0 when there is none.
size_t LineEndAt(std::u16string_view text, size_t i) {
    // Callers keep `i` below the text size.
    if (text[i] == u'\n') return 1;
    if (text[i] != u'\r') return 0;
    // A CR in the last position counts as a lone CR.
    return i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
}

}  // namespace

LineEnds CopiedLineEnds(std::u16string_view text) {
    bool crlf = false, lf = false, cr = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t length = LineEndAt(text, i);
        if (length == 2) {
            crlf = true;
            // Skips the LF of the pair so that it is not also counted as a lone LF.
            ++i;
        } else if (length == 1) {
            (text[i] == u'\n' ? lf : cr) = true;
        }
    }
    // For example, "a\r\nb\nc" sets both crlf and lf, which gives Mixed.
    if (int{crlf} + int{lf} + int{cr} > 1) return LineEnds::Mixed;
    if (lf) return LineEnds::Lf;
    if (cr) return LineEnds::Cr;
    return LineEnds::CrLf;
}

std::u16string WithCrLf(std::u16string_view text) {
    std::u16string out;
    // Extra room, because every lone CR or LF grows to two characters.
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t length = LineEndAt(text, i);
        if (length == 0) {
            out += text[i];
            continue;
        }
        out += u"\r\n";
        // One less than the length, because the loop adds the last step itself.
        i += length - 1;
    }
    return out;
}

std::u16string WithLineEnds(std::u16string_view text, LineEnds ends) {
    if (ends == LineEnds::CrLf || ends == LineEnds::Mixed) return std::u16string(text);
    const char16_t end = ends == LineEnds::Lf ? u'\n' : u'\r';
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Any lone CR or LF is copied unchanged.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out += end;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace tolvane::crashpin
