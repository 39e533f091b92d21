#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/netquery/html_document.h"
#include "plugins/netquery/html_test_support.h"

namespace tolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace std::string_view_literals;

TEST(HtmlTokenizer, Table) {
    struct Case {
        std::u16string_view html;
        std::vector<std::string> nodes;
    };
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
        {u"<br clear=all/>", {"S/br[clear=all]"}},
        {u"<a href=x/>", {"S:a[href=x]"}},
        {u"<input disabled type=text>", {"S/input[disabled=|type=text]"}},
        {u"<div a ='x'>", {"S:div[a='x']"}},
        {u"<div a  ='x'>", {"S:div[a=|='x'=]"}},  // only one blank may stand before the "="
        {u"<div\ta=\"1\" b=\" 2 \" c>", {"S:div[a=\"1\"|b=\" 2 \"|c=]"}},
        {u"<a title='x>y'>z", {"S:a[title='x>y']", "T:z"}},
        {u"<a title=\"it's\">", {"S:a[title=\"it's\"]"}},
        {u"<a b='unclosed", {"S:a[b='unclosed']"}},
        {u"<a b=", {"S:a[b=]"}},
        {u"<a b", {"S:a[b=]"}},
        {u"<a<b>", {"S:a<b"}},
        {u"<!DOCTYPE html>", {"S:!doctype[html=]"}},
        {u"<!doctype>", {"S:!doctype"}},
        {u"<!-- x -->y", {"C:<!-- x -->", "T:y"}},
        {u"<!-- x", {"C:<!-- x"}},
        {u"<!-->x", {"C:<!-->x"}},
        {u"<!--->-->x", {"C:<!--->-->", "T:x"}},
        {u"<script>s='</script>';</script>", {"S:script", "X:s='</script>';", "E:/script"}},
        {u"<script>x", {"S:script", "X:x", "E:/script"}},
        {u"<script></script>", {"S:script", "E:/script"}},
        {u"<SCRIPT type=a>1<2</SCRIPT >3</script>", {"S:script[type=a]", "X:1<2</SCRIPT >3",
                                                     "E:/script"}},
        {u"<script>a='\\'</script>';b</Script>x", {"S:script", "X:a='\\'</script>';b",
                                                   "E:/script", "T:x"}},
        {u"<script>s='\\\\'</script>x", {"S:script", "X:s='\\\\'", "E:/script", "T:x"}},
        // An unbalanced quote in a script runs its body on to the end of the text.
        {u"<script>// don't</script><p>x", {"S:script", "X:// don't</script><p>x", "E:/script"}},
        {u"<STYLE>p{}</Style>", {"S:style", "Y:p{}", "E:/style"}},
        {u"<title></title>", {"S:title", "E:/title"}},
        {u"<title> a<b> </TITLE>", {"S:title", "T: a<b> ", "E:/title"}},
        {u"<textarea>a<b>c", {"S:textarea", "T:a", "S:b", "T:c"}},
        {u"<style>a</style><style>b", {"S:style", "Y:a", "E:/style", "S:style", "T:b"}},
        {u"<p>  a \n b  </p>", {"S:p", "T:a \n b", "E:/p"}},
        {u"a\0b<p x=\"1\0\">"sv, {"T:ab", "S:p[x=\"1\"]"}},
        // The rest of an end tag after a blank is skipped.
        {u"</div >rest", {"E:/div", "T:rest"}},
        {u"</p class=x>y", {"E:/p", "T:y"}},
        {u"</>", {"E:/"}},
        // Cut off by the end of the text.
        {u"<style/", {"S:style"}},
        {u"<a/", {"S:a"}},
        {u"<", {"T:<"}},
        {u"<!", {"S:!"}},
        {u"<title", {"S:title"}},
    };
    for (const auto& c : cases) {
        HtmlDocument document;
        ASSERT_TRUE(document.Parse(c.html)) << Utf16ToUtf8(c.html);
        EXPECT_THAT(DescribeNodes(document), ElementsAreArray(c.nodes)) << Utf16ToUtf8(c.html);
    }
}

TEST(HtmlTokenizer, TheEmptyTextLeavesTheDocumentAsItWas) {
    HtmlDocument document;
    ASSERT_TRUE(document.Parse(u"<p>x</p>"));
    EXPECT_FALSE(document.Parse(u""));
    EXPECT_EQ(document.nodes.size(), 3u);
    ASSERT_TRUE(document.Parse(u"y"));  // any other text replaces every node
    EXPECT_THAT(DescribeNodes(document), ElementsAre("T:y"));
    EXPECT_EQ(document.GetNodeText(0), u"y");
    EXPECT_EQ(document.GetNodeText(1), u"");
    EXPECT_EQ(document.GetNodeText(-1), u"");
    ASSERT_TRUE(document.Parse(u"<p>&lt;b&gt;x"));
    document.nodes[1].text = u"<b>x</b>";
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
    EXPECT_THAT(lines, ElementsAre(Line("S:p[class=a]", 2), Line("T:t1", 2), Line("E:/p", 2),
                                   Line("C:<!--\n\n-->", 3), Line("S:style", 6),
                                   Line("Y:\n\n", 6), Line("E:/style", 6), Line("S:script", 9),
                                   Line("X:\n", 10), Line("E:/script", 10),
                                   Line("S:i[a='1\n2']", 11), Line("T:en\nd", 14),
                                   Line("E:/i", 14)));
}

TEST(HtmlTokenizer, SetsTheFieldsOfEveryTagNode) {
    HtmlDocument document;
    ASSERT_TRUE(document.Parse(u"<br><p>x"));
    ASSERT_EQ(document.nodes.size(), 3u);
    EXPECT_EQ(document.nodes[0].isVoid, 1);
    EXPECT_EQ(document.nodes[1].isVoid, 0);
    EXPECT_EQ(document.nodes[2].isVoid, 0);
    EXPECT_TRUE(IsVoidElement(u"keygen"));
    EXPECT_FALSE(IsVoidElement(u"BR"));
    EXPECT_FALSE(IsVoidElement(u"/br"));
}

}  // namespace
}  // namespace tolvane
