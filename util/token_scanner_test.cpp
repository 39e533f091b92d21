/*
 * Tests TokenScanner with a table of symbol sets and texts, each compared as text and kind pairs.
 * Further tests cover failure on an unclosed quote, appending across calls, index bounds, refusal
 * of bad symbols, longest-first ordering and copying. Also checks ParseSizeWithUnit against a
 * table of sizes with optional units.
 */
#include "util/token_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/size_text.h"

namespace tolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Pairs a token's text with its kind so the matchers compare both. PrintTo narrows units to bytes
// for failure messages.
struct Token {
    std::u16string text;
    int32_t kind;
    bool operator==(const Token&) const = default;
};

void PrintTo(const Token& t, std::ostream* os) {
    *os << '"' << std::string(t.text.begin(), t.text.end()) << "\"/" << t.kind;
}

std::vector<Token> Tokens(const TokenScanner& scanner) {
    // The two public lists must stay parallel, since Tokens reads them by the same index.
    EXPECT_EQ(scanner.tokenTexts.size(), scanner.tokenKinds.size());
    std::vector<Token> out;
    for (size_t k = 0; k < scanner.tokenTexts.size(); ++k) {
        out.push_back({scanner.tokenTexts[k], scanner.tokenKinds[k]});
    }
    return out;
}

TEST(TokenScanner, Table) {
    struct Case {
        std::vector<std::u16string_view> symbols;
        std::u16string_view text;
        std::vector<Token> tokens;
    };
    // The kinds are the TokenKind values: 0 quoted, 1 and 2 integers, 3 double, 4 word, 5 truth, 6
    // symbol and 7 function. "1,2" is a word because the comma is not a registered symbol.
    const Case cases[] = {
        {{u"="}, u"a=b", {{u"a", 4}, {u"=", 6}, {u"b", 4}}},
        {{u"in"}, u"print", {{u"pr", 4}, {u"in", 6}, {u"t", 4}}},
        {{u"(", u")"}, u"max(1,2)", {{u"max", 7}, {u"(", 6}, {u"1,2", 4}, {u")", 6}}},
        {{u"(", u")"}, u"true(", {{u"true", 5}, {u"(", 6}}},
        {{u"<", u"<="}, u"a<=b<c", {{u"a", 4}, {u"<=", 6}, {u"b", 4}, {u"<", 6}, {u"c", 4}}},
        {{u"AND"}, u"x and y", {{u"x", 4}, {u"AND", 6}, {u"y", 4}}},  // the registered text
        {{}, u"\"\" 'it\"s' \"a\\x\\n\\\"\"", {{u"", 0}, {u"it\"s", 0}, {u"a\\x\n\"", 0}}},
        {{},
         u" 12 -3.5 1234567890 FALSE 真 假的 ",
         {{u"12", 1}, {u"-3.5", 3}, {u"1234567890", 2}, {u"FALSE", 5}, {u"真", 5}, {u"假的", 4}}},
        {{}, u"\ra\nb\r\n", {{u"a\nb", 4}}},
    };
    for (const auto& c : cases) {
        TokenScanner scanner;
        for (auto s : c.symbols)
            EXPECT_TRUE(scanner.AddSymbol(s));
        EXPECT_TRUE(scanner.Tokenize(c.text));
        EXPECT_THAT(Tokens(scanner), ElementsAreArray(c.tokens))
            << std::string(c.text.begin(), c.text.end());
    }
}

TEST(TokenScanner, OpenQuoteFailsAndKeepsEarlierTokens) {
    TokenScanner scanner;
    // "a" was flushed before the quote and stays. The unclosed "bc" is dropped.
    EXPECT_FALSE(scanner.Tokenize(u"a \"bc"));
    EXPECT_THAT(scanner.tokenTexts, ElementsAre(u"a"));
    EXPECT_FALSE(TokenScanner().Tokenize(u"'"));
    // Blanks alone produce no token, so the call returns false.
    EXPECT_FALSE(TokenScanner().Tokenize(u"  "));

    // Tokenize appends; TokenText is empty outside the tokens.
    EXPECT_TRUE(scanner.Tokenize(u"d"));
    EXPECT_THAT(scanner.tokenTexts, ElementsAre(u"a", u"d"));
    EXPECT_EQ(scanner.TokenText(1), u"d");
    EXPECT_EQ(scanner.TokenText(2), u"");
    EXPECT_EQ(scanner.TokenText(-1), u"");

    // TokenEquals compares exactly and is false outside the tokens, even for the empty text.
    EXPECT_TRUE(scanner.TokenEquals(1, u"d"));
    EXPECT_FALSE(scanner.TokenEquals(1, u"D"));
    EXPECT_FALSE(scanner.TokenEquals(2, u""));
    EXPECT_FALSE(scanner.TokenEquals(-1, u""));
}

TEST(TokenScanner, RefusesSymbolsWithQuotesAndSortsLongestFirst) {
    TokenScanner scanner;
    EXPECT_FALSE(scanner.AddSymbol(u""));
    EXPECT_FALSE(scanner.AddSymbol(u"a'"));
    EXPECT_FALSE(scanner.AddSymbol(u"\""));
    for (auto s : {u"T", u"TB", u"G", u"GB", u"M", u"MB", u"K", u"KB", u"byte", u"b"}) {
        scanner.AddSymbol(s);
    }
    // Tokenize sorts the symbols even for an empty text, so Symbols shows the order used for
    // matching.
    EXPECT_FALSE(scanner.Tokenize(u""));
    // Equal lengths end in the sorter's order of equal keys.
    EXPECT_THAT(scanner.Symbols(),
                ElementsAre(u"byte", u"KB", u"MB", u"GB", u"TB", u"b", u"K", u"T", u"G", u"M"));
    // The copy carries both the symbols and the first-unit flags. "g" folds to the flag set by
    // "GB", and the registered spelling is returned.
    TokenScanner copy = scanner;
    EXPECT_TRUE(copy.Tokenize(u"2gb"));
    EXPECT_THAT(copy.tokenTexts, ElementsAre(u"2", u"GB"));
}

// The expectations step by 1024: 10kb is 10×1024 = 10240, and 1.5 GB is 1.5×1073741824 =
// 1610612736. A result of -1 marks refused text. 99999999 T is about 1.1e20, which is beyond the
// 64-bit limit of about 9.2e18.
TEST(ParseSizeWithUnit, Table) {
    struct Case {
        std::u16string_view text;
        int64_t bytes;
    };
    const Case cases[] = {
        {u"1.5 GB", 1610612736},
        {u"10kb", 10240},
        {u"2T", 2199023255552},
        {u"5", 5},
        {u"7 byte", 7},
        {u"7 bytes", 7},
        {u"3 mB", 3145728},
        {u"-1 K", -1024},
        {u"1 2", -1},
        {u"abc", -1},
        {u"", -1},
        {u"1e3", -1},
        {u"2 PB", 2},  // "P" and "B" are two tokens: the unit is ignored
        {u"2 X", -1},
        {u"99999999 T", -1},  // does not fit in 64 bits
        {u"\"5\"", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseSizeWithUnit(c.text), c.bytes) << std::string(c.text.begin(), c.text.end());
    }
}

}  // namespace
}  // namespace tolvane
