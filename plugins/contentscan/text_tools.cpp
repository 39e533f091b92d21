/*
 * Builds the short texts of the content search: a cell bar with a cut-down percent, an encoding
 * code looked up by exact name, and a line cut to a fixed length. Each function works only on its
 * arguments and shares no state.
 */
#include "plugins/contentscan/text_tools.h"

#include <cmath>

#include "util/number_text.h"

namespace tolvane::contentscan {
namespace {

constexpr size_t kTruncateLimit = 100;

// A product that lands a hair below a whole number (6.9999995) counts as that number.
int64_t WholeCells(double cells) {
    double whole = std::floor(cells);
    // Only a fraction of at least 0.999999 rounds up, so 6.5 cells still give 6.
    if (cells - whole >= 0.999999) whole += 1.0;
    return static_cast<int64_t>(whole);
}

}  // namespace

std::u16string FormatProgressBar(const TextProgressBar& bar, int64_t current) {
    const double percent =
        bar.total == 0 ? 0.0
                       : static_cast<double>(current) / static_cast<double>(bar.total) * 100.0;
    // With width 20, total 3 and current 1, the percent is 33.33..., which makes 6.67 cells, so 6
    // are filled.
    const int64_t filled = WholeCells(bar.width / 100.0 * percent);

    std::u16string text;
    for (int64_t i = 0; i < filled; ++i) text += u'\u25A0';
    for (int64_t i = filled; i < bar.width; ++i) text += u'\u25A1';
    text += u' ';

    // DoubleCellText writes "0" near zero and "%.15G" otherwise.
    std::u16string number = DoubleCellText(percent);
    const size_t dot = number.find(u'.');
    // Keeps two digits after the dot, so "33.3333333333333" becomes "33.33", while exponent text
    // such as "5E-05" has no dot and stays whole.
    if (dot != std::u16string::npos && number.size() > dot + 3) number.resize(dot + 3);
    text += number;
    text += u'%';
    return text;
}

EncodingCode ParseEncodingName(std::u16string_view name) {
    struct Entry {
        std::u16string_view name;
        EncodingCode code;
    };
    static constexpr Entry kNames[] = {
        {u"UTF8", kEncodingUtf8},         {u"UTF-8", kEncodingUtf8},
        {u"UTF16", kEncodingUtf16Le},     {u"UTF-16", kEncodingUtf16Le},
        {u"UTF16LE", kEncodingUtf16Le},   {u"UTF-16LE", kEncodingUtf16Le},
        {u"UTF16 LE", kEncodingUtf16Le},  {u"UTF-16 LE", kEncodingUtf16Le},
        {u"GBK", kEncodingGbk},           {u"GBK2312", kEncodingGbk},
    };
    for (const Entry& entry : kNames) {
        if (entry.name == name) return entry.code;
    }
    return kDetectEncoding;
}

std::u16string TruncateText(std::u16string_view text, std::u16string_view suffix) {
    if (text.size() <= kTruncateLimit) return std::u16string(text);
    if (suffix.size() >= kTruncateLimit) return std::u16string(suffix);
    // A 150-unit text with "..." keeps its first 97 units, giving exactly 100; the count is in
    // UTF-16 units, not characters.
    std::u16string out(text.substr(0, kTruncateLimit - suffix.size()));
    out += suffix;
    return out;
}

}  // namespace tolvane::contentscan
