/*
 * Quotes a name only when it must. NeedsQuoting scans the UTF-16 units once, skipping valid
 * surrogate pairs, and looks for any unit that forces quoting; if none is found, the name is
 * converted straight to UTF-8. Otherwise QuotedNameText walks the units again and escapes each by
 * class. The order of its checks matters: pairs come first, then kept bytes, whose range lies
 * inside the low surrogates, then the named escapes ahead of the generic control escape.
 * NameListTexts appends each name's two forms with their terminators.
 */
#include "app/ui/name_text.h"

#include "platform/text_codec.h"

namespace tolvane {
namespace {

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
// A byte of the name that is not UTF-8.
bool IsKeptByte(char16_t c) {
    // Subtracting 0xDC00 gives the original byte 0x80–0xFF.
    return c >= 0xDC80 && c <= 0xDCFF;
}
bool IsControl(char16_t c) {
    // Only C0 controls and DEL; among 0x80–0x9F, only U+0085 is escaped, as a line separator.
    return c < 0x20 || c == 0x7F;
}
bool IsLineSeparator(char16_t c) {
    return c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Writes the prefix, then `digits` hex digits, most significant first. Value 0x2028 with 4 digits
// uses shifts 12, 8, 4, 0 and gives "2028"; value 0x1B with 2 digits gives "1B".
void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

bool NeedsQuoting(std::u16string_view name) {
    // A plain name that begins with $' would otherwise read as a quoted line.
    if (name.starts_with(u"$'")) return true;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (IsHighSurrogate(c) && i + 1 < name.size() && IsLowSurrogate(name[i + 1])) {
            ++i;  // a character beyond the first plane
            continue;
        }
        if (IsKeptByte(c) || IsControl(c) || IsLineSeparator(c)) return true;
    }
    return false;
}

}  // namespace

std::string QuotedNameText(std::u16string_view name) {
    // The common case: printable text goes out unchanged.
    if (!NeedsQuoting(name)) return Utf16ToUtf8(name);
    std::string out = "$'";
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (IsHighSurrogate(c) && i + 1 < name.size() && IsLowSurrogate(name[i + 1])) {
            // The pair is converted as one character, not as two halves.
            out += Utf16ToUtf8(name.substr(i, 2));
            ++i;
        } else if (IsKeptByte(c)) {
            // For example, U+DCFF becomes \xFF.
            AppendHex(out, "\\x", c - 0xDC00u, 2);
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (IsControl(c)) {
            // Tab, line feed and carriage return were already given their named escapes above, so
            // only the remaining controls reach this branch; ESC (0x1B) becomes \x1B.
            AppendHex(out, "\\x", c, 2);
        } else if (IsLineSeparator(c)) {
            AppendHex(out, "\\u", c, 4);
        } else if (c == u'\\' || c == u'\'') {
            // A backslash would start an escape and a quote would end $'...', so both are escaped.
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out += Utf16ToUtf8(name.substr(i, 1));
        }
    }
    out += '\'';
    return out;
}

std::string NameBytes(std::u16string_view name) {
    return Utf16ToUtf8(name);
}

// An empty list gives two empty strings; an empty name adds just "\n" to the text and one NUL to
// the bytes.
NameListText NameListTexts(const std::vector<std::u16string>& names) {
    NameListText out;
    for (const std::u16string& name : names) {
        out.text += QuotedNameText(name);
        out.text += '\n';
        out.bytes += NameBytes(name);
        out.bytes += '\0';
    }
    return out;
}

}  // namespace tolvane
