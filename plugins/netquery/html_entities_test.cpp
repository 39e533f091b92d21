#include "plugins/netquery/html_entities.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

struct Case {
    std::u16string_view text;
    std::u16string_view decoded;
};

// Named references, their letter-case rules and the numeric forms, decoded in that order.
const Case kCases[] = {
    {u"Tom &amp; Jerry", u"Tom & Jerry"},
    {u"a&nbsp;b", u"a b"},  // a plain space
    {u"&lt;b&gt;", u"<b>"},
    {u"&amp;lt;", u"&lt;"},  // one pass of named decoding
    {u"&amp", u"&amp"},
    {u"&ampx", u"&ampx"},
    {u"&AMP;&Nbsp;&QUOT;", u"& \""},
    {u"&foo;", u"&foo;"},
    {u"&Eacute;&eacute;", u"éé"},
    {u"&Yuml;&yuml;", u"\u00FF\u00FF"},
    {u"&dagger;&Dagger;", u"\u2021\u2021"},
    {u"&prime;&Prime;", u"\u2033\u2033"},
    {u"&larr;&lArr;&harr;", u"\u21D0\u21D0\u21D4"},
    {u"&Sigma;&sigma;&sigmaf;", u"σσς"},
    {u"&Omega;&THORN;&AElig;&OElig;", u"ωþæœ"},
    {u"&Zcaron;&ohm;&mho;&euro;&thetasym;", u"\u017E\u2126\u2127\u20AC\u03D1"},
    {u"&#20013;&#x4E2D;", u"中中"},
    {u"&#65", u"A"},
    {u"&#65;;", u"A;"},
    {u"&#x41;", u"&#x41;"},  // the hexadecimal form takes exactly four digits
    {u"&#x0041;&#x004a", u"AJ"},
    {u"&#x00411", u"A1"},
    {u"&#X4g00", u"&#X4g00"},
    {u"a&#X12", u"a&#X12"},
    {u"&#x0000;", u"&#x0000;"},
    {u"&#", u"&#"},
    {u"&#;", u"&#;"},
    {u"&#a", u"&#a"},
    {u"&#65601;", u"A"},  // the low 16 bits
    {u"&#0;x&#65536;", u"x"},
    {u"&#99999999999999;", u"\uFFFF"},  // saturates at 2^31-1 first
    {u"&amp;#65;", u"A"},               // named first, then numeric
    {u"&#38;#65;", u"&#65;"},           // a decoded "&" starts nothing
    {u"&&#65;", u"&A"},
    {u"#x0041 and #65", u"#x0041 and #65"},
    {u"", u""},
};

TEST(DecodeHtmlEntities, Table) {
    for (const auto& c : kCases) {
        EXPECT_EQ(DecodeHtmlEntities(c.text), c.decoded) << Utf16ToUtf8(c.text);
    }
}

TEST(DecodeNumericCharRefs, LeavesNamedReferencesAlone) {
    EXPECT_EQ(DecodeNumericCharRefs(u"&amp;&#65;&#x0042;;"), u"&amp;AB;");
}

TEST(HtmlEntityDecoder, FirstUseFromSeveralThreadsRegistersOnce) {
    HtmlEntityDecoder decoder;
    EXPECT_EQ(decoder.Decode(u"no reference here"), u"no reference here");
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (const auto& c : kCases) {
                if (decoder.Decode(c.text) != c.decoded) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace tolvane
