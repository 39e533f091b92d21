/*
 * Converts between the blank-separated key=value command-line text and a KeyValueTable, and
 * rebuilds such a text from the process's UTF-8 arguments. FromCommandLine clears the table and
 * splits the line into tokens, tracking double quotes and backslash escapes as it goes. It hands
 * each key=value token to SetCommandLineValue, which stores it as a bool, an integer, a double or
 * text. ToCommandLine writes the root entries back in the same form, quoting keys plainly and
 * values with escapes that FromCommandLine resolves.
 */
#include "util/command_line.h"

#include "platform/process_arguments.h"
#include "platform/text_codec.h"
#include "util/json_writer.h"
#include "util/key_value_document.h"
#include "util/number_text.h"
#include "util/text_helpers.h"

namespace tolvane {

namespace {

// Blank and every printable ASCII punctuation character except '"' and '-'.
bool InQuotingSet(char16_t c) {
    // The ranges run from # to comma, : to @, [ to backtick and { to ~, so '_' and '=' force
    // quotes; a key a_b is written as "a_b".
    return c == u' ' || c == u'!' || (c >= u'#' && c <= u',') || c == u'.' || c == u'/' ||
           (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~');
}

void TrimControl(std::u16string_view& text) {
    text = TrimControlUnits(text);
}

}  // namespace

std::u16string QuoteCommandLineText(std::u16string_view text, bool escape) {
    bool quote = false;
    for (char16_t c : text) {
        // Without escape, '"' and control units do not force quotes; with escape they do, because
        // the escaped form must carry them.
        if (InQuotingSet(c) || (escape && (c == u'"' || c < 0x20))) quote = true;
    }
    if (!quote) return std::u16string(text);
    // The escaped form is the JSON string form: backslash, double quote, CR, LF and tab.
    if (escape) return QuoteJsonText(text);
    // Plain quoting only wraps the text, so any '"' inside stays unescaped; ToCommandLine uses
    // this form for keys only.
    std::u16string quoted = u"\"";
    quoted += text;
    quoted.push_back(u'"');
    return quoted;
}

std::u16string CommandLineTextFromArguments(const std::vector<std::string>& arguments) {
    std::u16string text;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text.push_back(u' ');
        const std::u16string argument = Utf8ToUtf16(arguments[i]);
        bool plain = true;
        for (char16_t c : argument) {
            // Only blank, '"' and control units make an argument need quoting. Other punctuation
            // passes through, so -zqd=true stays as typed.
            if (c == u' ' || c == u'"' || c < 0x20) plain = false;
        }
        const size_t equals = argument.find(u'=');
        const std::u16string_view key = std::u16string_view(argument).substr(0, equals);
        if (plain) {
            text += argument;
        } else if (equals != std::u16string::npos &&
                   key.find_first_of(u" \"") == std::u16string_view::npos) {
            // key="value" with the value escaped: it reads back exactly.
            text += key;
            text += u"=";
            text += QuoteCommandLineText(std::u16string_view(argument).substr(equals + 1), true);
        } else {
            text += u"\"" + argument + u"\"";  // a bare word: the quotes stay part of the key
        }
    }
    return text;
}

int32_t KeyValueTable::FromCommandLine(std::optional<std::u16string_view> text) {
    // Emptying the table first means no key from an earlier read or set survives.
    ClearTableNode(EnsureRoot());
    // With no text given, the process's arguments are rebuilt into own, which must outlive line
    // because line only views it.
    const std::u16string own =
        text ? std::u16string() : CommandLineTextFromArguments(ProcessArguments());
    const std::u16string_view line = text ? *text : std::u16string_view(own);

    // result becomes 1 at any unquoted blank, even a leading or doubled one. Such a blank also
    // ends a possibly empty token, and an empty token becomes a null entry under the empty key.
    int32_t result = 0;
    std::u16string token;
    // The token splits at its first '='; with no '=' it becomes a null entry. Trimming control
    // units comes before the quote check. A lone '"' counts as both ends and gives an empty value.
    auto endToken = [&] {
        const size_t equals = token.find(u'=');
        if (equals == std::u16string::npos) {
            SetNull(token);
        } else {
            std::u16string_view key = std::u16string_view(token).substr(0, equals);
            std::u16string_view value = std::u16string_view(token).substr(equals + 1);
            TrimControl(key);
            TrimControl(value);
            if (!value.empty() && value.front() == u'"' && value.back() == u'"') {
                value =
                    value.size() >= 2 ? value.substr(1, value.size() - 2) : std::u16string_view();
                SetCommandLineValue(key, UnescapeText(value));
            } else {
                SetCommandLineValue(key, value);
            }
        }
        token.clear();
    };

    // Blanks split tokens only outside double quotes. Inside a quoted value (a quote opened after
    // the token's "="), a backslash escapes the unit after it, so an escaped quote neither closes
    // the value nor shifts the quoting of the rest of the line.
    bool quoted = false;
    bool escapes = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c == u' ' && !quoted) {
            endToken();
            result = 1;
            continue;
        }
        token.push_back(c);
        if (c == u'"') {
            quoted = !quoted;
            // Escapes apply only when the opening quote comes after an '=' in the token, where
            // size() - 1 is the quote just pushed. A quoted key keeps its backslashes literal, and
            // the closing quote turns escapes off.
            escapes = quoted && token.find(u'=') < token.size() - 1;
        } else if (c == u'\\' && quoted && escapes && i + 1 < line.size()) {
            // The backslash and the unit after it are both kept, so an escaped '"' cannot toggle
            // quoted; UnescapeText resolves the pair later. A backslash that ends the line stays
            // an ordinary unit.
            token.push_back(line[++i]);
        }
    }
    // A line that ends in a blank leaves the token empty here, so it adds no further entry.
    if (!token.empty()) endToken();
    return result;
}

void KeyValueTable::SetCommandLineValue(std::u16string_view key, std::u16string_view value) {
    // 假 and 真 count as false and true alongside false and true in any letter case; any other word,
    // such as yes, stays text.
    if (value == u"假" || TextEquals(value, u"false", false)) {
        SetBool(key, false);
    } else if (value == u"真" || TextEquals(value, u"true", false)) {
        SetBool(key, true);
    } else {
        // As the tests show, 1e5 stays text, 2. becomes the double 2, and an integer too large for
        // int64 is clamped to its maximum.
        switch (ClassifyNumberText(value)) {
            case NumberTextKind::Int32:
                SetInt(key, ParseSaturatingInt32(value));
                break;
            case NumberTextKind::Int64:
                SetInt64(key, ParseSaturatingInt64(value));
                break;
            case NumberTextKind::Double:
                SetDouble(key, ParseLeadingDouble(value));
                break;
            default:
                SetText(key, value);
                break;
        }
    }
}

std::u16string KeyValueTable::ToCommandLine() const {
    std::u16string line;
    if (!root_) return line;
    for (const auto& [key, value] : root_->entries) {
        if (!line.empty()) line.push_back(u' ');
        line += QuoteCommandLineText(key, false);
        line.push_back(u'=');
        const std::u16string text = TaggedValue::ToText(value);
        // An empty value is written as "", because QuoteCommandLineText would return empty text
        // unchanged and leave nothing after '='.
        line += text.empty() ? u"\"\"" : QuoteCommandLineText(text, true);
    }
    return line;
}

}  // namespace tolvane
