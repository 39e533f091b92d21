/*
 * Converts between numbers and UTF-16 text independently of the process locale. Formatting goes
 * through std::to_chars. The parsers scan the text by hand and either accumulate digits against a
 * fixed limit or feed the accepted characters to std::from_chars. ParseSaturatingInt32 builds on
 * the int64 parse, DoubleCellText on FormatDouble15G, and StrtodC pins strtod to a C locale
 * created once.
 */
#include "util/number_text.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "util/text_helpers.h"

namespace tolvane {

std::u16string FormatDouble15G(double value) {
    // 64 bytes exceed the longest general form at precision 15: a sign, 15 digits, a point and an
    // exponent.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::u16string text;
    text.reserve(static_cast<size_t>(result.ptr - buffer));
    for (const char* p = buffer; p != result.ptr; ++p) {
        char c = *p;
        // to_chars writes lower-case "e", "inf" and "nan", and upcasing every ASCII letter turns
        // them into the %G spellings such as 1E+20 and INF.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        text.push_back(static_cast<char16_t>(c));
    }
    return text;
}

int64_t DoubleToInt64(double value) {
    // 2^63 is exact as a double; the range is [-2^63, 2^63).
    constexpr double kLimit = 9223372036854775808.0;
    // The negated test also rejects NaN, since every comparison with NaN is false. 2^63 itself is
    // excluded because it does not fit in int64.
    if (!(value >= -kLimit && value < kLimit)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

int32_t DoubleToInt32(double value) {
    // Truncation keeps every value strictly between -2^31 - 1 and 2^31 inside the range.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

std::u16string DecimalText(int64_t value) {
    // 24 bytes hold the 20 characters of INT64_MIN.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::u16string(buffer, result.ptr);
}

std::u16string DoubleCellText(double value) {
    // Values within a millionth of zero, -0.0 included, print as "0" rather than as an exponent
    // form or "-0".
    if (value >= -0.000001 && value <= 0.000001) return u"0";
    return FormatDouble15G(value);
}

static bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool IsPlainDecimal(std::u16string_view text) {
    size_t i = 0;
    if (i < text.size() && text[i] == u'-') ++i;
    // The first unit after an optional minus must be a digit, so "", "-" and ".5" are refused
    // while "5." passes.
    if (i >= text.size() || !IsAsciiDigit(text[i])) return false;
    int dots = 0;
    for (++i; i < text.size(); ++i) {
        if (text[i] == u'.') {
            if (++dots > 1) return false;
        } else if (!IsAsciiDigit(text[i])) {
            return false;
        }
    }
    return true;
}

int64_t ParseSaturatingInt64(std::u16string_view text) {
    // kLimit is INT64_MAX - 2. With this check 9223372036854775805 parses exactly: before its last
    // digit 5, magnitude 922337203685477580 is not above (kLimit - 5) / 10. With a last digit of
    // 6, (kLimit - 6) / 10 is 922337203685477579, so the text saturates.
    constexpr uint64_t kLimit = 9223372036854775805ull;
    text = TrimLeadingControlUnits(text);
    size_t i = 0;
    bool negative = false;
    // Only "-" sets negative; a "+" is consumed and ignored.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    uint64_t magnitude = 0;
    for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
        const uint64_t digit = text[i] - u'0';
        if (magnitude > (kLimit - digit) / 10) {
            return negative ? std::numeric_limits<int64_t>::min()
                            : std::numeric_limits<int64_t>::max();
        }
        magnitude = magnitude * 10 + digit;
    }
    // magnitude never exceeds kLimit, so both the cast and the negation stay inside int64.
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

int32_t ParseSaturatingInt32(std::u16string_view text) {
    const int64_t value = ParseSaturatingInt64(text);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

double ParseLeadingDouble(std::u16string_view text) {
    text = TrimLeadingControlUnits(text);
    size_t i = 0;
    // Only the accepted characters are copied into this ASCII string, so from_chars sees exactly
    // the part that was read. A leading "+" is left out because from_chars does not accept one.
    std::string ascii;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        if (text[i] == u'-') ascii.push_back('-');
        ++i;
    }
    size_t digits = 0;
    for (; i < text.size() && IsAsciiDigit(text[i]); ++i, ++digits)
        ascii.push_back(char(text[i]));
    if (i < text.size() && text[i] == u'.') {
        ascii.push_back('.');
        for (++i; i < text.size() && IsAsciiDigit(text[i]); ++i, ++digits) {
            ascii.push_back(char(text[i]));
        }
    }
    // A lone sign or point such as "-" or "." has no digits and gives 0.0, while ".5" and "5."
    // both count as numbers.
    if (digits == 0) return 0.0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == u'-' || text[j] == u'+'))
            exponent.push_back(char(text[j++]));
        // An "e" with no digits after its optional sign is left out, so "2e" and "2e+" both read
        // as 2.
        if (j < text.size() && IsAsciiDigit(text[j])) {
            for (; j < text.size() && IsAsciiDigit(text[j]); ++j)
                exponent.push_back(char(text[j]));
            ascii += exponent;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // For example, "1e400" becomes HUGE_VAL, "-1e400" becomes -HUGE_VAL, and "1e-400" becomes 0
    // because it contains "e-".
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow; the C library gives +-HUGE_VAL or 0.
        const bool negative = !ascii.empty() && ascii[0] == '-';
        const size_t start = negative ? 1 : 0;
        const size_t point = ascii.find_first_of(".e", start);
        const bool zeroInteger = ascii.find_first_not_of('0', start) >=
                                 (point == std::string::npos ? ascii.size() : point);
        const bool tiny = ascii.find("e-") != std::string::npos || zeroInteger;
        value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    return value;
}

double StrtodC(const char* text, char** end) {
    // The C locale is created on the first call and kept for the life of the process. strtod_l
    // then reads "." as the decimal point whatever setlocale says.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, end, cLocale);
}

}  // namespace tolvane
