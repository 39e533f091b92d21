/*
 * Splits a text into typed tokens in one left-to-right pass. Tokenize first orders the registered
 * symbols longest first, then walks the units. A quote opens a quoted text, a unit flagged as a
 * symbol start tries the symbol list, a space or tab ends the current word, and any other unit
 * grows the word. Each finished piece goes through PushToken, which classifies it and may retag
 * the word before "(" as a function. AddSymbol and Destroy keep firstUnits_ in step with symbols_.
 */
#include "util/token_scanner.h"

#include "util/array_sorter.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

bool IsQuote(char16_t c) {
    return c == u'"' || c == u'\'';
}

}  // namespace

// The bitset is allocated up front. After a move the source's pointer is null, which is why
// AddSymbol and MatchSymbol check for it.
TokenScanner::TokenScanner() : firstUnits_(std::make_unique<std::bitset<65536>>()) {}

TokenScanner::TokenScanner(const TokenScanner& other)
    : tokenTexts(other.tokenTexts),
      tokenKinds(other.tokenKinds),
      symbols_(other.symbols_),
      firstUnits_(std::make_unique<std::bitset<65536>>()) {
    // A moved-from source holds no bitset, so the copy keeps its freshly cleared one.
    if (other.firstUnits_) *firstUnits_ = *other.firstUnits_;
}

TokenScanner& TokenScanner::operator=(const TokenScanner& other) {
    // The copy is built first and then moved in through the defaulted move assignment, so every
    // field is replaced together.
    if (this != &other) *this = TokenScanner(other);
    return *this;
}

bool TokenScanner::AddSymbol(std::u16string_view symbol) {
    if (symbol.empty() || symbol.find_first_of(u"\"'") != std::u16string_view::npos) {
        return false;
    }
    if (!firstUnits_) firstUnits_ = std::make_unique<std::bitset<65536>>();
    symbols_.emplace_back(symbol);
    // Only the folded first unit is flagged: "AND" sets 'a', and MatchSymbol folds the text unit
    // the same way before testing.
    firstUnits_->set(FoldAsciiCase(symbol[0]));
    return true;
}

// Orders the symbols longest first with the array sorter, so that symbols of equal length end
// in the sorter's order. The sort runs at every Tokenize and keeps its result.
void TokenScanner::SortSymbols() {
    if (symbols_.size() < 2) return;
    std::vector<int32_t> lengths(symbols_.size());
    std::vector<int32_t> order(symbols_.size());
    for (size_t k = 0; k < symbols_.size(); ++k) {
        lengths[k] = static_cast<int32_t>(symbols_[k].size());
        order[k] = static_cast<int32_t>(k);
    }
    // Lengths are sorted descending, and order moves along with them as a companion, so it ends up
    // listing the original indexes. For example, "<" and "<=" have lengths 1 and 2, giving order
    // 1,0 and the list "<=", "<".
    ArraySorter().SortDescending(0, static_cast<int32_t>(lengths.size()) - 1, lengths, order.data(),
                                 kCompanionInt32);
    std::vector<std::u16string> sorted;
    sorted.reserve(symbols_.size());
    for (int32_t k : order)
        sorted.push_back(std::move(symbols_[k]));
    symbols_ = std::move(sorted);
}

bool TokenScanner::MatchSymbol(std::u16string_view text, size_t& pos, std::u16string& word) {
    // The first-unit flag rejects most positions cheaply. Symbols are then tried in list order and
    // the first match wins, which is why sorting makes "<=" beat "<". Tokenize only calls this
    // with pos inside the text.
    if (!firstUnits_ || !firstUnits_->test(FoldAsciiCase(text[pos]))) return false;
    for (const auto& symbol : symbols_) {
        if (!MatchWordAtIgnoreCase(text, static_cast<int32_t>(pos), symbol)) continue;
        // A match ends the pending word even in mid-word: "print" with the symbol "in" pushes "pr"
        // first. An empty word is dropped by PushToken.
        PushToken(std::move(word), false, false);
        word.clear();
        pos += symbol.size();
        // The registered spelling is stored, not the text's, so "and" yields "AND".
        PushToken(symbol, false, true);
        return true;
    }
    return false;
}

void TokenScanner::PushToken(std::u16string text, bool quoted, bool symbol) {
    int32_t kind = kTokenWord;
    if (symbol) {
        kind = kTokenSymbol;
        // Only a plain word becomes a function, so "true(" keeps its truth kind.
        if (text == u"(" && !tokenKinds.empty() && tokenKinds.back() == kTokenWord) {
            tokenKinds.back() = kTokenFunction;
        }
    } else if (quoted) {
        kind = kTokenQuoted;
    } else {
        // Only unquoted words are trimmed and dropped when blank. Quoted texts keep their spaces
        // and may be empty.
        TrimText(text);
        if (text.empty()) return;
        const NumberTextKind number = ClassifyNumberText(text);
        if (number != NumberTextKind::NotANumber) {
            kind = static_cast<int32_t>(number);
        } else if (TextEquals(text, u"true", false) || TextEquals(text, u"false", false) ||
                   text == u"真" || text == u"假") {
            kind = kTokenTruth;
        }
    }
    tokenTexts.push_back(std::move(text));
    tokenKinds.push_back(kind);
}

bool TokenScanner::Tokenize(std::u16string_view text) {
    SortSymbols();
    std::u16string word;
    // A moved-from string is left unspecified, so the word is cleared before reuse.
    auto flush = [&] {
        PushToken(std::move(word), false, false);
        word.clear();
    };
    size_t pos = 0;
    while (pos < text.size()) {
        const char16_t u = text[pos];
        if (IsQuote(u)) {
            flush();
            // A quoted text: \<quote> \\ \r \n \t are escapes; any other backslash is kept and
            // the unit after it read as usual. The other kind of quote is an ordinary unit.
            std::u16string quoted;
            bool closed = false;
            for (++pos; pos < text.size();) {
                const char16_t c = text[pos];
                if (c == u) {
                    closed = true;
                    ++pos;
                    break;
                }
                // A backslash as the last unit is not an escape. It is kept, and the quote then
                // stays unclosed.
                if (c == u'\\' && pos + 1 < text.size()) {
                    const char16_t next = text[pos + 1];
                    const char16_t resolved = next == u       ? u
                                              : next == u'\\' ? u'\\'
                                              : next == u'r'  ? u'\r'
                                              : next == u'n'  ? u'\n'
                                              : next == u't'  ? u'\t'
                                                              : 0;
                    // When no escape applies, the backslash is stored alone and the next unit is
                    // read on the following pass. That is how "\x" keeps both of its units.
                    if (resolved != 0) {
                        quoted.push_back(resolved);
                        pos += 2;
                        continue;
                    }
                }
                quoted.push_back(c);
                ++pos;
            }
            // The word before the quote was already flushed, so earlier tokens stay. The partial
            // quoted text and any later text are dropped.
            if (!closed) return false;
            PushToken(std::move(quoted), true, false);
        } else if (MatchSymbol(text, pos, word)) {
            continue;
        } else if (u == u' ' || u == u'\t') {
            flush();
            ++pos;
        } else {
            word.push_back(u);
            ++pos;
        }
    }
    flush();
    // Tokens from earlier calls count too, so on a fresh scanner a text of only blanks returns
    // false.
    return !tokenTexts.empty();
}

std::u16string TokenScanner::TokenText(int32_t i) const {
    if (i < 0 || static_cast<size_t>(i) >= tokenTexts.size()) return {};
    return tokenTexts[static_cast<size_t>(i)];
}

bool TokenScanner::TokenEquals(int32_t i, std::u16string_view text) const {
    if (i < 0 || static_cast<size_t>(i) >= tokenTexts.size()) return false;
    return tokenTexts[static_cast<size_t>(i)] == text;
}

// The bitset is cleared but kept, so AddSymbol can reuse it.
void TokenScanner::Destroy() {
    symbols_.clear();
    tokenTexts.clear();
    tokenKinds.clear();
    if (firstUnits_) firstUnits_->reset();
}

}  // namespace tolvane
