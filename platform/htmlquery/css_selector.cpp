/*
 * Compiles selector text into a CssSelector in one left-to-right pass. A SelectorReader holds the
 * text and a cursor. Parse reads each compound with ReadCompound, which reads attribute brackets
 * through ReadAttribute and quoted or bare values through ReadValue. Parse then uses the blanks
 * and any following ">" to choose the combinator to the next compound. All helpers advance the
 * same reader, so each starts where the previous one stopped, and any malformed part makes the
 * whole parse return nullopt.
 */
#include "platform/htmlquery/css_selector.h"

namespace tolvane {

bool IsHtmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

namespace {

// Letters, digits, "-", "_" and every byte of a multi-byte UTF-8 character.
bool IsNameByte(char c) {
    // The unsigned cast makes bytes of 0x80 and above compare as large values, so a UTF-8 name
    // such as "été" reads as one name instead of stopping at its first non-ASCII byte.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           u == '-' || u == '_' || u >= 0x80;
}

// Only ASCII letters change; UTF-8 bytes pass through untouched, so multi-byte characters stay
// intact.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

class SelectorReader {
  public:
    explicit SelectorReader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    // Returning '\0' at the end lets callers compare the next character against punctuation
    // without checking AtEnd first.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    void Skip() { ++pos_; }

    // Skips blanks; true when there were any.
    bool SkipBlanks() {
        const size_t start = pos_;
        while (!AtEnd() && IsHtmlBlank(text_[pos_])) ++pos_;
        return pos_ > start;
    }

    // A run of name bytes; empty when there is none here.
    std::string ReadName() {
        const size_t start = pos_;
        while (!AtEnd() && IsNameByte(text_[pos_])) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    // A quoted value ('...' or "..."; a backslash takes the next byte as it is) or a bare name.
    std::optional<std::string> ReadValue() {
        const char quote = Peek();
        if (quote != '\'' && quote != '"') {
            std::string name = ReadName();
            if (name.empty()) return std::nullopt;
            return name;
        }
        Skip();
        std::string value;
        while (!AtEnd() && Peek() != quote) {
            if (Peek() == '\\') {
                Skip();
                // A backslash as the last byte leaves nothing to take, so the value is rejected.
                if (AtEnd()) return std::nullopt;
            }
            value += Peek();
            Skip();
        }
        // Reaching the end without the closing quote, as in "'abc", makes the value invalid.
        if (AtEnd()) return std::nullopt;
        Skip();
        return value;
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

std::optional<AttributeCondition> ReadAttribute(SelectorReader& in) {
    // The reader stands after "[".
    AttributeCondition condition;
    in.SkipBlanks();
    condition.name = Lower(in.ReadName());
    if (condition.name.empty()) return std::nullopt;
    in.SkipBlanks();
    // '^' is accepted only as part of "^=", so "[a^b]" fails here.
    if (in.Peek() == '^') {
        in.Skip();
        if (in.Peek() != '=') return std::nullopt;
        condition.test = AttributeCondition::Test::StartsWith;
    } else if (in.Peek() == '=') {
        condition.test = AttributeCondition::Test::Equals;
    }
    // For either operator, this Skip consumes the '='; for example "[href ^= 'x']" gives name
    // href, test StartsWith and value x.
    if (condition.test != AttributeCondition::Test::Present) {
        in.Skip();
        in.SkipBlanks();
        std::optional<std::string> value = in.ReadValue();
        if (!value) return std::nullopt;
        condition.value = std::move(*value);
        in.SkipBlanks();
    }
    if (in.Peek() != ']') return std::nullopt;
    in.Skip();
    return condition;
}

// A compound selector; nullopt when nothing of one stands here or it is malformed.
std::optional<CompoundSelector> ReadCompound(SelectorReader& in) {
    CompoundSelector compound;
    bool any = false;
    // '*' leaves type empty, the same as giving no type, yet it counts as a compound on its own.
    if (in.Peek() == '*') {
        in.Skip();
        any = true;
    } else {
        compound.type = Lower(in.ReadName());
        any = !compound.type.empty();
    }
    for (;;) {
        const char c = in.Peek();
        if (c == '.' || c == '#') {
            in.Skip();
            std::string name = in.ReadName();
            if (name.empty()) return std::nullopt;
            (c == '.' ? compound.classes : compound.ids).push_back(std::move(name));
        } else if (c == '[') {
            in.Skip();
            std::optional<AttributeCondition> condition = ReadAttribute(in);
            if (!condition) return std::nullopt;
            compound.attributes.push_back(std::move(*condition));
        } else {
            break;
        }
        // Reached only after a class, id or attribute, so ".a" with no type is still a valid
        // compound.
        any = true;
    }
    // Nothing was read, as at the end of the text or before '>', so empty text, a leading '>' or a
    // trailing one like "a >" all fail.
    if (!any) return std::nullopt;
    return compound;
}

}  // namespace

std::optional<CssSelector> CssSelector::Parse(std::string_view text) {
    CssSelector selector;
    SelectorReader in(text);
    in.SkipBlanks();
    for (;;) {
        std::optional<CompoundSelector> compound = ReadCompound(in);
        if (!compound) return std::nullopt;
        selector.compounds_.push_back(std::move(*compound));
        // Whether blanks were seen decides the combinator: "a b" gives Descendant, while "a>b" and
        // "a > b" both give Child because '>' is checked first.
        const bool blank = in.SkipBlanks();
        if (in.AtEnd()) break;
        if (in.Peek() == '>') {
            in.Skip();
            in.SkipBlanks();
            selector.combinators_.push_back(Combinator::Child);
        } else if (blank) {
            selector.combinators_.push_back(Combinator::Descendant);
        } else {
            // A compound followed directly by another character, as in "a,b" or "a:hover", is
            // outside the subset.
            return std::nullopt;
        }
    }
    return selector;
}

}  // namespace tolvane
