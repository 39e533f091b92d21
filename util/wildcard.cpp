#include "util/wildcard.h"

#include <cstddef>
#include <vector>

#include "util/text_helpers.h"

namespace tolvane {
namespace {

// One character of a sequence: where it starts and how many units it spans.
struct Character {
    size_t at = 0;
    size_t length = 0;
};

size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// The shared matcher. Each "*" places the pattern stretch after it at the leftmost place of the
// text where it matches; when a later stretch fails, the last "*" takes one more character and
// the stretch is tried again from there. Leftmost placement is always enough: a stretch placed
// further left leaves more text to the stretches after it.
template <class Text>
bool MatchCharacters(const Text& text, const Text& pattern) {
    size_t t = 0, p = 0;
    size_t starPattern = 0, starText = 0;
    bool haveStar = false;
    while (t < text.Count()) {
        if (p < pattern.Count() && pattern.IsStar(p)) {
            while (p < pattern.Count() && pattern.IsStar(p))
                ++p;
            if (p == pattern.Count()) return true;  // a closing "*" takes the rest
            haveStar = true;
            starPattern = p;
            starText = t;
        } else if (p < pattern.Count() && (pattern.IsQuestion(p) || Text::Equal(text, t, pattern, p))) {
            ++p;
            ++t;
        } else if (haveStar) {
            p = starPattern;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.Count() && pattern.IsStar(p))
        ++p;
    return p == pattern.Count();
}

struct Utf16Units {
    std::u16string_view units;
    size_t Count() const { return units.size(); }
    bool IsStar(size_t i) const { return units[i] == u'*'; }
    bool IsQuestion(size_t i) const { return units[i] == u'?'; }
    static bool Equal(const Utf16Units& a, size_t i, const Utf16Units& b, size_t j) {
        return FoldAsciiCase(a.units[i]) == FoldAsciiCase(b.units[j]);
    }
};

struct Utf8Characters {
    explicit Utf8Characters(std::string_view bytes) : bytes(bytes.substr(0, bytes.find('\0'))) {
        for (size_t at = 0; at < this->bytes.size();) {
            size_t length = Utf8Length(static_cast<unsigned char>(this->bytes[at]));
            if (at + length > this->bytes.size()) length = this->bytes.size() - at;
            characters.push_back({at, length});
            at += length;
        }
    }
    size_t Count() const { return characters.size(); }
    bool IsStar(size_t i) const { return characters[i].length == 1 && bytes[characters[i].at] == '*'; }
    bool IsQuestion(size_t i) const {
        return characters[i].length == 1 && bytes[characters[i].at] == '?';
    }
    static bool Equal(const Utf8Characters& a, size_t i, const Utf8Characters& b, size_t j) {
        const Character x = a.characters[i], y = b.characters[j];
        if (x.length != y.length) return false;
        if (FoldAsciiCase(static_cast<unsigned char>(a.bytes[x.at])) !=
            FoldAsciiCase(static_cast<unsigned char>(b.bytes[y.at]))) {
            return false;
        }
        return a.bytes.substr(x.at + 1, x.length - 1) == b.bytes.substr(y.at + 1, y.length - 1);
    }

    std::string_view bytes;
    std::vector<Character> characters;
};

}  // namespace

bool MatchWildcardText(std::u16string_view text, std::u16string_view pattern) {
    return MatchCharacters(Utf16Units{text}, Utf16Units{pattern});
}

bool MatchWildcardUtf8(std::string_view text, std::string_view pattern) {
    return MatchCharacters(Utf8Characters(text), Utf8Characters(pattern));
}

}  // namespace tolvane
