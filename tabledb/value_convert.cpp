#include "tabledb/value_convert.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "util/text_helpers.h"

namespace tolvane {

namespace {

bool IsCSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Sign and digits after the given position; saturates at [min, max].
template <typename T>
T ParseDigits(std::u16string_view text, size_t i) {
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // Accumulate toward the sign so the most negative value is reachable.
    T value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        T digit = static_cast<T>(text[i] - u'0');
        if (negative) {
            if (value < (std::numeric_limits<T>::min() + digit) / 10) {
                return std::numeric_limits<T>::min();
            }
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<T>::max() - digit) / 10) {
                return std::numeric_limits<T>::max();
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

}  // namespace

int64_t ParseInt64Text(std::u16string_view text) {
    return ParseDigits<int64_t>(TrimLeadingControlUnits(text), 0);
}

int32_t ParseInt32Text(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    return ParseDigits<int32_t>(text, i);
}

double ParseDoubleText(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    // The conversion only ever reads ASCII: the first other unit ends the number.
    std::string narrow;
    for (; i < text.size() && text[i] != 0 && text[i] < 0x80; ++i) {
        narrow.push_back(static_cast<char>(text[i]));
    }
    return StrtodC(narrow.c_str(), nullptr);
}

std::u16string DoubleToText(double value) {
    return DoubleCellText(value);
}

std::u16string Int64ToText(int64_t value) {
    return DecimalText(value);
}

}  // namespace tolvane
