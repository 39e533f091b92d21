#include "plugins/netquery/html_entities.h"

#include <gtest/gtest.h>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

struct Case {
    std::u16string_view text;
    std::u16string_view decoded;
};

TEST(DecodeHtmlEntities, DecodesReferencesAsHtmlDoesInText) {
    const Case cases[] = {
        {u"Tom &amp; Jerry", u"Tom & Jerry"},
        {u"a&nbsp;b&nbspc", u"a b c"},  // a plain space
        {u"&lt;b&gt;", u"<b>"},
        {u"&amp;lt;", u"&lt;"},      // one pass: a decoded "&" starts nothing
        {u"&amp;#65;", u"&#65;"},
        {u"&#38;#65;", u"&#65;"},
        // Names keep their letter case.
        {u"&Eacute;lvarez &eacute;", u"\u00C9lvarez \u00E9"},
        {u"&AMP;&Amp;&amp;", u"&&Amp;&"},  // "AMP" is a name of its own, "Amp" none
        {u"&larr;&lArr;&Sigma;&sigma;&sigmaf;", u"\u2190\u21D0\u03A3\u03C3\u03C2"},
        {u"&foo; &; & &x", u"&foo; &; & &x"},
        // Legacy names without ";", the longest name that matches winning.
        {u"&amp &ampx &copy2024 &notit; &notin;", u"& &x \u00A92024 \u00ACit; \u2209"},
        {u"&ampere;", u"&ere;"},
        // Names past U+FFFF and of two code points.
        {u"&fopf;&NotEqualTilde;", u"\U0001D557\u2242\u0338"},
        {u"&CounterClockwiseContourIntegral;", u"\u2233"},
        // Numeric references: any number of digits, ";" optional.
        {u"&#20013;&#x4E2D;&#X4e2d", u"中中中"},
        {u"&#x27;&#x3C;Object>&#39;", u"'<Object>'"},
        {u"&#x1F600;&#128512;", u"\U0001F600\U0001F600"},
        {u"&#65;;&#0065x", u"A;Ax"},
        {u"&#x0000000041;", u"A"},
        // Replacement rules.
        {u"&#0;&#xD800;&#xDFFF;&#x110000;&#99999999999999999999;", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {u"&#x80;&#x9F;&#150;&#x81;&#x10FFFF;", u"\u20AC\u0178\u2013\u0081\U0010FFFF"},
        {u"&#;&#x;&#xg&#a&#", u"&#;&#x;&#xg&#a&#"},
        {u"#x0041 and #65", u"#x0041 and #65"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeHtmlEntities(c.text), c.decoded) << Utf16ToUtf8(c.text);
}

TEST(DecodeHtmlEntities, AttributeValuesKeepLegacyNamesBeforeEqualsOrAlphanumerics) {
    const Case cases[] = {
        {u"?a=1&copy=2&reg2&amp;x", u"?a=1&copy=2&reg2&x"},
        {u"&copy;=&copy &copy-&nbsp;", u"\u00A9=\u00A9 \u00A9-\u00A0"},
        {u"&notit;", u"&notit;"},  // "not" is followed by "i"
        {u"&#38;x=1&#x41;", u"&x=1A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeHtmlEntities(c.text, CharRefContext::AttributeValue), c.decoded)
            << Utf16ToUtf8(c.text);
    }
}

}  // namespace
}  // namespace tolvane
