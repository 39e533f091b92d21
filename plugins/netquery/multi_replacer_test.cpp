#include "plugins/netquery/multi_replacer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

using Pairs = std::initializer_list<std::pair<std::u16string_view, std::u16string_view>>;

MultiReplacer With(Pairs pairs) {
    MultiReplacer replacer;
    for (const auto& [pattern, replacement] : pairs)
        replacer.AddPattern(pattern, replacement);
    return replacer;
}

TEST(MultiReplacer, Table) {
    struct Case {
        Pairs pairs;
        std::u16string_view text;
        std::u16string_view expected;
    };
    const Case cases[] = {
        // The longest pattern matching at a position wins; letter case is ignored there only.
        {{{u"ab", u"X"}, {u"abc", u"Y"}}, u"abcab", u"YX"},
        {{{u"ab", u"X"}, {u"abc", u"Y"}}, u"abd", u"Xd"},
        {{{u"ab", u"X"}, {u"abc", u"Y"}}, u"ABC", u"Y"},
        {{{u"ab", u"X"}, {u"abc", u"Y"}}, u"aBd", u"Xd"},
        {{{u"ab", u"X"}}, u"Ab", u"X"},
        {{{u"ab", u"X"}}, u"A", u"A"},
        {{{u"ab", u"X"}}, u"xa", u"xa"},  // a first unit at the end of the text is copied
        {{{u"ab", u"X"}}, u"Zab", u"ZX"},
        {{{u"a", u"1"}, {u"ab", u"2"}}, u"ac", u"1c"},
        {{{u"a", u"1"}, {u"ab", u"2"}}, u"ab", u"2"},
        {{{u"a", u"1"}, {u"ab", u"2"}}, u"aa", u"11"},
        // One entry per folded pattern: the later registration's replacement holds.
        {{{u"&Alpha;", u"Α"}, {u"&alpha;", u"α"}}, u"&Alpha;&alpha;", u"αα"},
        // A replacement is never scanned again; a text shorter than a pattern never matches.
        {{{u"&amp;", u"&"}, {u"&lt;", u"<"}}, u"&amp;lt;", u"&lt;"},
        {{{u"&amp;", u"&"}}, u"&am", u"&am"},
        {{{u"ab", u"X"}}, u"", u""},
        {{}, u"Copy Me", u"Copy Me"},
        {{{u"中文", u"zh"}, {u"é", u"e"}}, u"x中文éÉ", u"xzheÉ"},  // only A-Z fold
    };
    for (const auto& c : cases) {
        const MultiReplacer replacer = With(c.pairs);
        EXPECT_EQ(replacer.ReplaceAll(c.text), c.expected) << Utf16ToUtf8(c.text);
    }
}

TEST(MultiReplacer, RefusesAnEmptyPattern) {
    MultiReplacer replacer;
    EXPECT_FALSE(replacer.AddPattern(u"", u"x"));
    EXPECT_TRUE(replacer.AddPattern(u"a", u""));
    EXPECT_EQ(replacer.ReplaceAll(u"banana"), u"bnn");
}

}  // namespace
}  // namespace tolvane
