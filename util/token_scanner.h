// TokenScanner: splits a text into tokens: quoted texts with escapes, numbers, words, truth
// words, and symbols registered beforehand (operators, unit words). Symbols match without
// regard to ASCII case, longest first, even in the middle of a word ("print" with the symbol
// "in" gives "pr", "in", "t").
//
// Not thread-safe: one owner builds a scanner, registers its symbols and tokenises.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

enum TokenKind : int32_t {
    kTokenQuoted = 0,  // quotes removed, escapes resolved; may be empty
    kTokenInt32 = 1,   // a number ClassifyNumberText calls Int32
    kTokenInt64 = 2,   // ... Int64
    kTokenDouble = 3,  // a number with a decimal point
    kTokenWord = 4,
    kTokenTruth = 5,     // true or false in any ASCII case, 真 or 假
    kTokenSymbol = 6,    // a registered symbol, as registered
    kTokenFunction = 7,  // a word directly followed by the symbol "("
};

class TokenScanner {
  public:
    TokenScanner();
    TokenScanner(const TokenScanner& other);
    TokenScanner& operator=(const TokenScanner& other);
    TokenScanner(TokenScanner&&) noexcept = default;
    TokenScanner& operator=(TokenScanner&&) noexcept = default;

    // Registers a symbol; false for an empty one or one holding a quote (a quote always opens a
    // quoted text). Duplicates are accepted.
    bool AddSymbol(std::u16string_view symbol);

    // Appends the tokens of `text` to tokenTexts/tokenKinds (earlier ones stay). Returns whether
    // any token is held afterwards; false as well when the text ends inside a quoted text (the
    // tokens before that quote stay, the partial quoted text is dropped).
    bool Tokenize(std::u16string_view text);

    // Token i, or the empty text for an index outside the tokens.
    std::u16string TokenText(int32_t i) const;
    // Whether token i exists and its text equals `text` unit for unit, case-sensitively; false
    // for an index outside the tokens, whatever the text.
    bool TokenEquals(int32_t i, std::u16string_view text) const;

    // Drops the symbols and tokens.
    void Destroy();

    // The symbols, in the order matching tries them (longest first after a Tokenize).
    const std::vector<std::u16string>& Symbols() const { return symbols_; }

    // The tokens, read directly by callers; tokenKinds[i] is the TokenKind of tokenTexts[i].
    std::vector<std::u16string> tokenTexts;
    std::vector<int32_t> tokenKinds;

  private:
    void SortSymbols();
    bool MatchSymbol(std::u16string_view text, size_t& pos, std::u16string& word);
    void PushToken(std::u16string text, bool quoted, bool symbol);

    std::vector<std::u16string> symbols_;
    // One flag per UTF-16 unit that starts a symbol (A-Z folded to a-z); 8 KiB, so on the heap.
    std::unique_ptr<std::bitset<65536>> firstUnits_;
};

}  // namespace tolvane
