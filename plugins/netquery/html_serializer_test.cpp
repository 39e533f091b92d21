/*
 * Checks the written form against parsing, using Normalised, which parses a string and writes it
 * straight back. The table shows what is kept and what changes: tag names are lowercased,
 * attribute names keep their case, void tags close with "/>", blanks between tags are dropped,
 * text is trimmed only at its ends, and entities stay undecoded. Other tests cover texts the
 * caller replaced, an empty document, output that reads back the same, and attribute formatting on
 * its own.
 */
#include <gtest/gtest.h>

#include "platform/text_codec.h"
#include "plugins/netquery/html_document.h"

namespace tolvane {
namespace {

std::u16string Normalised(std::u16string_view html) {
    HtmlDocument document;
    document.Parse(html);
    return document.Serialize();
}

TEST(HtmlSerializer, Table) {
    struct Case {
        std::u16string_view html;
        std::u16string_view written;
    };
    // Each case pairs an input with its expected output; "<!DOCTYPE html>" keeps only the
    // declaration name, as "<!doctype>".
    const Case cases[] = {
        {u"<div class='c-container'><h3 class='t'><a href='/s?x=1'>T</a></h3></div>",
         u"<div class='c-container'><h3 class='t'><a href='/s?x=1'>T</a></h3></div>"},
        {u"<div class=\"c\"><a href=\"/s?x=1\">T</a></div>",
         u"<div class=\"c\"><a href=\"/s?x=1\">T</a></div>"},
        {u"<P CLASS=Big>Hi</P>", u"<p CLASS=Big>Hi</p>"},
        {u"<BR>", u"<br />"},
        {u"<br/>", u"<br />"},
        {u"<img src='a.png'>", u"<img src='a.png'/>"},
        {u"<input disabled>", u"<input disabled/>"},
        {u"<meta charset=utf-8>", u"<meta charset=utf-8 />"},
        {u"<!DOCTYPE html>", u"<!doctype>"},
        {u"<br clear=all>", u"<br clear=all />"},  // no "/" that would join the value
        {u"<!doctype>", u"<!doctype>"},
        {u"<div  a='x'   b >", u"<div a='x' b>"},
        {u"<ul>\n  <li>a</li>\n</ul>", u"<ul><li>a</li></ul>"},
        {u"<p>  hello   world  </p>", u"<p>hello   world</p>"},
        {u"a < b", u"a < b"},
        {u"<!-- c -->", u"<!-- c -->"},
        {u"<script>if(a<b){}</script>", u"<script>if(a<b){}</script>"},
        {u"<style>p>b{}</style>", u"<style>p>b{}</style>"},
        {u"</b>", u"</b>"},
        {u"<p>", u"<p>"},
        {u"<title>a &amp; b</title>", u"<title>a &amp; b</title>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Normalised(c.html), c.written) << Utf16ToUtf8(c.html);
}

TEST(HtmlSerializer, WritesTextsAsTheCallerLeftThem) {
    HtmlDocument document;
    ASSERT_TRUE(document.Parse(u"<p>x &lt; y</p>"));
    // Node 1 is the paragraph's text, between the start tag and the end tag; the "<" set into it
    // is written unescaped.
    document.nodes[1].text = u"x<y";
    EXPECT_EQ(document.Serialize(), u"<p>x<y</p>");
    // A document that was never parsed has no nodes, so it writes an empty string.
    EXPECT_EQ(HtmlDocument().Serialize(), u"");
    // Written output reads back to the same output.
    const std::u16string once = Normalised(u"<A HREF=x>1</A><br clear=all/><!--c-->");
    // Writing a second time must change nothing; the uppercase tag, the bare attribute value and
    // the comment all settle after the first pass.
    EXPECT_EQ(Normalised(once), once);
}

TEST(FormatAttributeText, Table) {
    EXPECT_EQ(FormatAttributeText({}, {}), u"");
    EXPECT_EQ(FormatAttributeText({u"a"}, {u""}), u" a");
    EXPECT_EQ(FormatAttributeText({u"a", u"b", u"c"}, {u"'1'", u"", u"2"}), u" a='1' b c=2");
}

}  // namespace
}  // namespace tolvane
