/*
 * Checks how HtmlDocument::Parse splits UTF-16 HTML into its flat node list. Each case compares
 * the DescribeNodes strings of the nodes against an expected list, parsing into a fresh document
 * so that no case sees another's nodes. Separate tests cover the line number each node records,
 * the void flag on tag nodes, and what a refused parse or a self-referencing parse leaves behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/netquery/html_document.h"
#include "plugins/netquery/html_test_support.h"

namespace tolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace std::string_view_literals;

// Whitespace-only text gives no node at all. Text nodes lose their leading and trailing
// whitespace, while line feeds inside them stay. Tag names are lowercased, but attribute names and
// values keep their case and quotes.
TEST(HtmlTokenizer, Table) {
    struct Case {
        std::u16string_view html;
        // Expected strings in DescribeNodes form, one per node in order. An attribute written
        // without a value shows an empty one, as in "disabled=" and "e=". Zero units vanish from
        // text and from attribute values alike.
        std::vector<std::string> nodes;
    };
    // A '<' or '>' that opens no tag stays in the text, so "x<" is one text node. "<br
    // clear=all/>" keeps the slash in the unquoted value, but br is void by its name anyway. A
    // DOCTYPE ends at its first '>', even inside quotes, which leaves b"> as text. "</3 x>"
    // becomes a comment and "</>" is dropped, so c and d join into one text node.
    const Case cases[] = {
        {u"   ", {}},
        {u"a < b", {"T:a < b"}},
        {u"x<", {"T:x<"}},
        {u"a > b<1>", {"T:a > b<1>"}},
        {u"<P CLASS=Big>Hi</P>", {"S:p[CLASS=Big]", "T:Hi", "E:/p"}},
        {u"<br/>", {"S/br"}},
        {u"<BR>", {"S/br"}},
        {u"<img src='a.png' />", {"S/img[src='a.png']"}},
        {u"<img src='a.png'/>", {"S/img[src='a.png']"}},
        // Attributes as an HTML tokenizer reads them.
        {u"<br clear=all/>", {"S/br[clear=all/]"}},
        {u"<input disabled type=text>", {"S/input[disabled=|type=text]"}},
        {u"<div a  ='x'\nb\n=\n\"y\"c=d\fe>", {"S:div[a='x'|b=\"y\"|c=d|e=]"}},
        {u"<div\ta=\"1\" b=\" 2 \" c>", {"S:div[a=\"1\"|b=\" 2 \"|c=]"}},
        {u"<a title='x>y'>z", {"S:a[title='x>y']", "T:z"}},
        {u"<a title=\"it's\" x=p\"q'r>", {"S:a[title=\"it's\"|x=p\"q'r]"}},
        {u"<a =b \"c\"=d/e>", {"S:a[=b=|\"c\"=d/e]"}},
        {u"<a b='unclosed", {"S:a[b='unclosed']"}},
        {u"<a b=", {"S:a[b=]"}},
        {u"<a b", {"S:a[b=]"}},
        {u"<a<b>", {"S:a<b"}},
        {u"<a\fb>", {"S:a[b=]"}},
        // Declarations, comments and what an HTML tokenizer reads as one.
        {u"<!DOCTYPE html PUBLIC \"-//x\" \"a>b\">", {"S:!doctype", "T:b\">"}},
        {u"<!-- x -->y", {"C:<!-- x -->", "T:y"}},
        {u"<!-- x", {"C:<!-- x"}},
        {u"<!-->x<!--->y", {"C:<!-->", "T:x", "C:<!--->", "T:y"}},
        {u"<!-- a -- b --!>x<!-- c --->y", {"C:<!-- a -- b --!>", "T:x", "C:<!-- c --->", "T:y"}},
        {u"<?xml x?>a<!x>b</3 x>c</>d<![CDATA[e]]>", {"C:<?xml x?>", "T:a", "C:<!x>", "T:b",
                                                    "C:</3 x>", "T:cd", "C:<![CDATA[e]]>"}},
        // A script ends at its end tag whatever quotes it holds; after "<!--" a "<script>" in it
        // holds its end tag back until "</script>" or "-->" closes that part again.
        {u"<script>s='</script>';</script>", {"S:script", "X:s='", "E:/script", "T:';", "E:/script"}},
        {u"<script>// don't</script><p>x", {"S:script", "X:// don't", "E:/script", "S:p", "T:x"}},
        {u"<script>x=/'/g;y=`it's`</script>z", {"S:script", "X:x=/'/g;y=`it's`", "E:/script", "T:z"}},
        {u"<SCRIPT type=a>1<2</SCRIPT >3", {"S:script[type=a]", "X:1<2", "E:/script", "T:3"}},
        {u"<script>a</scripts>b</script x=\">\">c", {"S:script", "X:a</scripts>b", "E:/script", "T:c"}},
        {u"<script><!--<script></script>x</script>-->y",
         {"S:script", "X:<!--<script></script>x", "E:/script", "T:-->y"}},
        {u"<script><!--<script>--></script>z", {"S:script", "X:<!--<script>-->", "E:/script", "T:z"}},
        {u"<script><!--<scripts></script>z", {"S:script", "X:<!--<scripts>", "E:/script", "T:z"}},
        {u"<script><!-->x</script>z", {"S:script", "X:<!-->x", "E:/script", "T:z"}},
        {u"<script><!--<script>x</script>y</script>-->z",
         {"S:script", "X:<!--<script>x</script>y", "E:/script", "T:-->z"}},
        {u"<script><!--<script>x-->y</script>z", {"S:script", "X:<!--<script>x-->y", "E:/script", "T:z"}},
        {u"<script>x", {"S:script", "X:x", "E:/script"}},
        {u"<script></script>", {"S:script", "E:/script"}},
        // Other bodies end at their own end tag, or run to the end of the text.
        {u"<STYLE>p{}</Style>", {"S:style", "Y:p{}", "E:/style"}},
        {u"<style>a</style\n>b<style>'</style/>c", {"S:style", "Y:a", "E:/style", "T:b",
                                                   "S:style", "Y:'", "E:/style", "T:c"}},
        {u"<style>a</style><style>b", {"S:style", "Y:a", "E:/style", "S:style", "Y:b", "E:/style"}},
        {u"<title></title>", {"S:title", "E:/title"}},
        {u"<title> a<b> </TITLE>", {"S:title", "T: a<b> ", "E:/title"}},
        {u"<textarea>a<b>c", {"S:textarea", "T:a<b>c", "E:/textarea"}},
        {u"<xmp><a>&amp;</xmp><iframe><a></iframe >x", {"S:xmp", "R:<a>&amp;", "E:/xmp",
                                                       "S:iframe", "R:<a>", "E:/iframe", "T:x"}},
        {u"<plaintext></plaintext><a>", {"S:plaintext", "R:</plaintext><a>"}},
        {u"<p>  a \n b  </p>", {"S:p", "T:a \n b", "E:/p"}},
        {u"a\0b<p x=\"1\0\">"sv, {"T:ab", "S:p[x=\"1\"]"}},
        // The rest of an end tag is read as attributes and dropped.
        {u"</div >rest", {"E:/div", "T:rest"}},
        {u"</p class=\">\">y", {"E:/p", "T:y"}},
        // Cut off by the end of the text.
        {u"<style/", {"S:style", "E:/style"}},
        {u"<a/", {"S:a"}},
        {u"<", {"T:<"}},
        {u"</", {"T:</"}},
        {u"<!", {"C:<!"}},
        {u"<title", {"S:title", "E:/title"}},
    };
    // Parse must succeed for every row, including the whitespace-only one that gives no nodes,
    // unlike the empty text refused in the next test. The input is converted to UTF-8 only for the
    // failure message.
    for (const auto& c : cases) {
        HtmlDocument document;
        ASSERT_TRUE(document.Parse(c.html)) << Utf16ToUtf8(c.html);
        EXPECT_THAT(DescribeNodes(document), ElementsAreArray(c.nodes)) << Utf16ToUtf8(c.html);
    }
}

TEST(HtmlTokenizer, TheEmptyTextLeavesTheDocumentAsItWas) {
    HtmlDocument document;
    ASSERT_TRUE(document.Parse(u"<p>x</p>"));
    // The refusal keeps the three nodes of the earlier parse.
    EXPECT_FALSE(document.Parse(u""));
    EXPECT_EQ(document.nodes.size(), 3u);
    ASSERT_TRUE(document.Parse(u"y"));  // any other text replaces every node
    EXPECT_THAT(DescribeNodes(document), ElementsAre("T:y"));
    EXPECT_EQ(document.GetNodeText(0), u"y");
    // GetNodeText answers an index past the end or below zero with an empty text rather than
    // failing.
    EXPECT_EQ(document.GetNodeText(1), u"");
    EXPECT_EQ(document.GetNodeText(-1), u"");
    ASSERT_TRUE(document.Parse(u"<p>&lt;b&gt;x"));
    document.nodes[1].text = u"<b>x</b>";
    // The view passed to Parse points into a node that this parse replaces. The three expected
    // nodes show that the text is read as it stood before the old nodes go.
    ASSERT_TRUE(document.Parse(document.nodes[1].text));  // a text the document itself holds
    EXPECT_THAT(DescribeNodes(document), ElementsAre("S:b", "T:x", "E:/b"));
}

TEST(HtmlTokenizer, CountsEveryLineFeedOnce) {
    HtmlDocument document;
    ASSERT_TRUE(document.Parse(
        u"<p\nclass=a>t1</p>\n<!--\n\n-->\n<style>\n\n</style>\n<script>\n</script>\n"
        u"<i a='1\n2'\n>en\nd</i>"));
    std::vector<std::pair<std::string, int32_t>> lines;
    for (const HtmlNode& node : document.nodes)
        lines.emplace_back(DescribeNode(node), node.line);
    using Line = std::pair<std::string, int32_t>;
    EXPECT_THAT(lines, ElementsAre(Line("S:p[class=a]", 1), Line("T:t1", 2), Line("E:/p", 2),
                                   Line("C:<!--\n\n-->", 3), Line("S:style", 6),
                                   Line("Y:\n\n", 6), Line("E:/style", 8), Line("S:script", 9),
                                   Line("X:\n", 10), Line("E:/script", 10),
                                   Line("S:i[a='1\n2']", 11), Line("T:en\nd", 14),
                                   Line("E:/i", 14)));
}

TEST(HtmlTokenizer, SetsTheFieldsOfEveryTagNode) {
    HtmlDocument document;
    ASSERT_TRUE(document.Parse(u"<br><p>x"));
    ASSERT_EQ(document.nodes.size(), 3u);
    // Only the void start tag carries 1; the following start tag and text node both carry 0.
    EXPECT_EQ(document.nodes[0].isVoid, 1);
    EXPECT_EQ(document.nodes[1].isVoid, 0);
    EXPECT_EQ(document.nodes[2].isVoid, 0);
    // IsVoidElement matches lowercase bare names only: an uppercase name or one with an end tag's
    // slash is not void.
    EXPECT_TRUE(IsVoidElement(u"keygen"));
    EXPECT_FALSE(IsVoidElement(u"BR"));
    EXPECT_FALSE(IsVoidElement(u"/br"));
}

}  // namespace
}  // namespace tolvane
