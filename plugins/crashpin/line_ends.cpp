#include "plugins/crashpin/line_ends.h"

namespace tolvane::crashpin {

LineEnds CopiedLineEnds(std::u16string_view text) {
    size_t crlf = 0;
    size_t lf = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n') continue;
        if (i > 0 && text[i - 1] == u'\r') {
            ++crlf;
        } else {
            ++lf;
        }
    }
    return lf > crlf ? LineEnds::Lf : LineEnds::CrLf;
}

std::u16string WithCrLf(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out += u'\r';
        out += text[i];
    }
    return out;
}

std::u16string WithLineEnds(std::u16string_view text, LineEnds ends) {
    if (ends == LineEnds::CrLf) return std::u16string(text);
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace tolvane::crashpin
