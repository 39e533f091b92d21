#include "plugins/netquery/result_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

constexpr char16_t kBase[] = u"https://www.baidu.com";

// One result as "标题|描述|链接|域名", a missing key written as "-".
std::u16string Describe(const KeyValueList& results, int32_t i) {
    std::u16string text;
    for (const char16_t* key : {u"标题", u"描述", u"链接", u"域名"}) {
        if (!text.empty()) text += u'|';
        text += results.GetValue(i, key) != nullptr ? results.GetText(i, key) : u"-";
    }
    return text;
}

std::vector<std::u16string> Results(const SearchJob& job) {
    std::vector<std::u16string> described;
    for (int32_t i = 0; i < job.results.Count(); ++i) described.push_back(Describe(job.results, i));
    return described;
}

constexpr char16_t kPage[] = uR"(<html><head><title>r</title></head><body><div id="content_left">
<div class="result c-container" id="1"><h3 class="t"><a href="/link?url=1">Tom &amp; Jerry&nbsp;show</a></h3>
  <div class="c-abstract">First &lt;b&gt; text</div><a class="c-showurl">one.example/</a></div>
<div class="c-container"><a class="c-blocka" href="//two.example/p">Two</a>
  <span class="content-right_8Zs40">Second</span><span class="c-color-gray">two.example 广告</span></div>
<div class="c-container"><a style="color:" href="http://three.example/x">Three</a>
  <div class="c-line-clamp2">Third</div><span class="c-color-gray">广告three.example</span></div>
<div class="c-container"><h3 class="t"><a href="/link?url=1">Again</a></h3><div class="c-abstract">dup</div></div>
<div class="c-container"><div class="c-span-last">Only a description</div></div>
<div class="c-container"><h3 class="t"><a href="/link?url=6">Six</a></h3><div class="c-font-medium">大家还在搜</div></div>
<div class="c-container"><h3 class="t"><a href="/link?url=6">Seven</a></h3><div class="c-abstract">x</div></div>
<div class="c-container"><h3 class="t"><a href="p.html">Eight</a></h3>
  <div class="cu-color-text"><span>大家还在搜 more</span></div></div>
<div class="c-container"><h3 class="t"><a>No link</a></h3></div>
<div class="c-container"><h3 class="t"><a>No link either</a></h3></div>
<div class="c-container"><p>nothing of a result</p></div>
<div class="c-container"><h3 class="t"><a href="/link?url=12">&lt;/div&gt;&lt;/div&gt;&lt;div class="c-container"&gt;</a></h3></div>
<div class="c-container"><h3 class="t"><a href="/link?url=13">After</a></h3></div>
</div></body></html>)";

TEST(ResultPage, ReadsEachResultByTheFirstSelectorThatFindsIt) {
    SearchJob job;
    ASSERT_TRUE(ParseResultPage(job, kPage, kBase));
    const std::vector<std::u16string> expected = {
        u"Tom & Jerry show|First <b> text|https://www.baidu.com/link?url=1|one.example/",
        u"Two|Second|https://two.example/p|广告",
        u"Three|Third|http://three.example/x|广告three.example",
        // No title link: neither title nor link.
        u"-|Only a description|-|-",
        // "/link?url=6" was seen on the dropped "大家还在搜" result, so the next one goes too.
        u"Eight|大家还在搜 more|https://www.baidu.com/p.html|-",
        // The first link without href resolves to the base; the second is a duplicate.
        u"No link|-|https://www.baidu.com/|-",
        // Escaped markup in a text stays text and swallows nothing after it.
        u"</div></div><div class=\"c-container\">|-|https://www.baidu.com/link?url=12|-",
        u"After|-|https://www.baidu.com/link?url=13|-",
    };
    EXPECT_EQ(Results(job), expected);
    EXPECT_EQ(job.nextPageHref, u"");
}

TEST(ResultPage, TheNextPageIsTheLastPagingLinkWhenItSaysSo) {
    const std::u16string container =
        u"<div class=c-container><h3 class=t><a href=/r>R</a></h3></div>";
    struct Case {
        std::u16string tail;
        std::u16string href;
    };
    const Case cases[] = {
        {u"<div id=page><div><a class=n href=/s?pn=0>&lt; 上一页</a>"
         u"<a class=n href='/s?wd=x&amp;pn=20'>下一页 &gt;</a></div></div>",
         u"/s?wd=x&pn=20"},
        {u"<div id=page><div><a class=n href=/a>下一页</a><a class=n href=/b>上一页</a></div></div>",
         u""},
        {u"<div id=page><div><a class=n>下一页</a></div></div>", u""},
        {u"<div id=page><a class=n href=/x>下一页</a></div>", u""},
        {u"<div id=page><div><span><a class=n href=/x>下一页</a></span></div></div>", u""},
        {u"<div id=page><div><a href=/x>下一页</a></div></div>", u""},
        {u"<div id=page><div><a class=n href='http://other.example/s'>下一页</a></div></div>",
         u"http://other.example/s"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SearchJob job;
        EXPECT_TRUE(ParseResultPage(job, container + c.tail, kBase)) << Utf16ToUtf8(c.tail);
        EXPECT_EQ(job.nextPageHref, c.href) << Utf16ToUtf8(c.tail);
    }
}

TEST(ResultPage, APageWithoutResultsEmptiesTheJobAndSaysSo) {
    const std::u16string pages[] = {
        u"",
        u"<html><body><p>404 Not Found</p></body></html>",
        // Paging without results: no next page either.
        u"<div id=page><div><a class=n href=/s?pn=10>下一页</a></div></div>",
        u"<div class=c-container><p>empty</p></div>",
        u"<div class=c-container><h3 class=t><a href=/a>A</a></h3><div class=c-abstract>大家还在搜</div>",
        u"<<<>>>&&&",
    };
    for (const std::u16string& page : pages) {
        SearchJob job;
        KeyValueTable old;
        old.SetText(u"标题", u"old");
        job.results.AppendTable(&old);
        job.nextPageHref = u"/old";
        EXPECT_FALSE(ParseResultPage(job, page, kBase)) << Utf16ToUtf8(page);
        EXPECT_EQ(job.results.Count(), 0) << Utf16ToUtf8(page);
        EXPECT_EQ(job.nextPageHref, u"") << Utf16ToUtf8(page);
    }
}

TEST(ResultPage, APageOfThousandsOfResultsGivesTheFirstHundred) {
    std::u16string page = u"<html><body>";
    for (int i = 0; i < 5000; ++i) {
        const std::u16string n = Utf8ToUtf16(std::to_string(i));
        page += u"<div class=c-container><h3 class=t><a href=/l" + n + u">T" + n + u"</a></h3></div>";
    }
    page += u"<div id=page><div><a class=n href=/s?pn=10>下一页</a></div></div></body></html>";
    SearchJob job;
    ASSERT_TRUE(ParseResultPage(job, page, kBase));
    ASSERT_EQ(job.results.Count(), kMaxResultsPerPage);
    EXPECT_EQ(job.results.GetText(0, u"标题"), u"T0");
    EXPECT_EQ(job.results.GetText(kMaxResultsPerPage - 1, u"标题"), u"T99");
    EXPECT_EQ(job.nextPageHref, u"/s?pn=10");  // the next page is still offered
}

TEST(ResultPage, APageIsReadUpToItsLimit) {
    const std::u16string result = u"<div class=c-container><h3 class=t><a href=/1>One</a></h3></div>";
    std::u16string page = result + u"<!--";
    page.resize(kMaxQueryPageUnits - 3, u'x');
    page += u"--><div class=c-container><h3 class=t><a href=/2>Two</a></h3></div>";
    SearchJob job;
    ASSERT_TRUE(ParseResultPage(job, page, kBase));
    EXPECT_EQ(job.results.Count(), 1);
    page.erase(result.size() + 10, 200);  // now the second result lies within the limit
    ASSERT_TRUE(ParseResultPage(job, page, kBase));
    EXPECT_EQ(job.results.Count(), 2);
}

// What a script or style holds never hides the results after it: its body ends at its end tag as
// an HTML tokenizer finds it, whatever quotes, comments or markup the body holds.
TEST(ResultPage, ScriptsAndStylesEndAtTheirEndTags) {
    const std::u16string_view bodies[] = {
        u"<script>// it doesn't matter\n</script>",
        u"<script>/* don't */ var a = 1;</script>",
        u"<script>s = s.replace(/'/g, '');</script>",
        u"<script>const t = `it's ${x}`;</script>",
        u"<script>document.write(\"<div class='c-container'>\");</script>",
        u"<script><!-- if (a <b) {} --></script>",
        u"<script><!--document.write('<script>x<\\/script>');//--></script>",
        u"<SCRIPT type=text/javascript>'</SCRIPT >",
        u"<style>a[title=\"don't\"]{}</style\n>",
        u"<noscript>it's off</noscript>",
        u"<!-- don't --!><?xml '?>",
    };
    const std::u16string results =
        u"<div class=c-container><h3 class=t><a href=/1>One &amp; &#x27;1&#x27;</a></h3></div>"
        u"<div class=c-container><h3 class=t><a href=/2>Two</a></h3></div>";
    for (const std::u16string_view body : bodies) {
        SearchJob job;
        EXPECT_TRUE(ParseResultPage(job, u"<html><head>" + std::u16string(body) + u"</head><body>" + results, kBase))
            << Utf16ToUtf8(body);
        EXPECT_EQ(Results(job), (std::vector<std::u16string>{u"One & '1'|-|https://www.baidu.com/1|-",
                                                              u"Two|-|https://www.baidu.com/2|-"}))
            << Utf16ToUtf8(body);
    }
}

// Elements whose end tags pages leave out are closed where an HTML parser closes them: a long
// list of them does not pass the nesting limit and hide the results inside.
TEST(ResultPage, ListsWithoutEndTagsStayFlat) {
    std::u16string page = u"<ul>";
    for (int i = 0; i < 1000; ++i) page += u"<li><p>item <a href=#i>i</a>";
    page += u"<li><div class=c-container><h3 class=t><a href=/1>One</a></h3></div></ul>";
    SearchJob job;
    ASSERT_TRUE(ParseResultPage(job, page, kBase));
    EXPECT_EQ(Results(job), std::vector<std::u16string>{u"One|-|https://www.baidu.com/1|-"});
}

TEST(ResultPage, WordsPartedByMarkupAndBlanksStayApart) {
    SearchJob job;
    ASSERT_TRUE(ParseResultPage(
        job,
        u"<div class=c-container><h3 class=t><a href=/a>\n Learn <em>Python</em> now\n</a></h3>"
        u"<div class=c-abstract><span>one</span>\n<span>two</span><b>glued</b></div></div>",
        kBase));
    EXPECT_EQ(Results(job),
              std::vector<std::u16string>{u"Learn Python now|one twoglued|https://www.baidu.com/a|-"});
}

TEST(ResultPage, DeepNestingIsFlattenedAndTheResultsAroundItStay) {
    const std::u16string first = u"<div class=c-container><h3 class=t><a href=/1>One</a></h3></div>";
    const std::u16string last = u"<div class=c-container><h3 class=t><a href=/2>Two</a></h3></div>";
    std::u16string closed = first;
    std::u16string unclosed = first;
    for (int i = 0; i < 60000; ++i) {
        closed += u"<div>";
        unclosed += u"<div>";
    }
    closed += u"<span>deep</span>";
    for (int i = 0; i < 60000; ++i) closed += u"</div>";
    closed += last;

    SearchJob job;
    ASSERT_TRUE(ParseResultPage(job, closed, kBase));
    EXPECT_EQ(Results(job), (std::vector<std::u16string>{u"One|-|https://www.baidu.com/1|-",
                                                          u"Two|-|https://www.baidu.com/2|-"}));
    ASSERT_TRUE(ParseResultPage(job, unclosed, kBase));
    EXPECT_EQ(Results(job), std::vector<std::u16string>{u"One|-|https://www.baidu.com/1|-"});
}

TEST(WriteForQuery, WritesBalancedTagsAndTextsOnlyAndFlattensBeyondTheLimit) {
    struct Case {
        std::u16string_view html;
        std::u16string_view written;
    };
    const Case cases[] = {
        {u"<a><b><c>x</c></b></a>", u"<a><b>x</b></a>"},
        {u"<a><b><c><c>x</c></c></b></a>", u"<a><b>x</b></a>"},
        {u"<a><br/><img src=i/><b>y</b></a>", u"<a><br><img src=\"i/\"><b>y</b></a>"},
        {u"<!doctype html><a><b>z</b></a>", u"<a><b>z</b></a>"},
        {u"<a></a><b><c><d>z</d></c></b>", u"<a></a><b><c>z</c></b>"},
        // An end tag closes everything opened after the element it closes, each explicitly.
        {u"<a><b></a><c><d>q", u"<a><b></b></a><c><d>q"},
        {u"<x><y><z></y><w>", u"<x><y></y><w>"},
        // An end tag with nothing of its name open is left out.
        {u"</q><a><b></q><c>", u"<a><b>"},
        // Comments, declarations, script and style bodies are left out.
        {u"<a><!-- <b> --><script>'</script><style>s</style><?x>y</a>",
         u"<a><script></script><style></style>y</a>"},
        {u"<a f=1 g='2' h=\"3\" i=4>", u"<a f=\"1\" g=\"2\" h=\"3\">"},
        // Each attribute is written as one that an HTML5 tokenizer reads the same.
        {u"<a x=p\nq=\"r t='u\"v'>", u"<a x=\"p\" q=\"r t='u\" v'=\"\">"},
        {u"<html a=1></html><body b=2></body><html c=3></html><body d=4>",
         u"<html a=\"1\"></html><body b=\"2\"></body><html></html><body>"},
        {u"<a\f><b>", u"<a><b>"},
        // Each attribute written is one attribute to an HTML5 tokenizer, its value in quotes:
        // a name is cut where that tokenizer ends it, and a bare attribute gets the empty value
        // (after a bare name and a blank, that tokenizer reads '=' as the start of a value).
        {u"<a x\ny\rz\fw=1 v/u=2>", u"<a x=\"\" y=\"\" z=\"\">"},
        {u"<a x/=\"></a><b>\" y\n=3>", u"<a x=\"\" =\"=\"\"></a><b>\" y\n=3>"},
        {u"<a b  =c=\"d>e\">", u"<a b=\"c=&quot;d\">e\">"},
        {u"<svg><g>x</g></svg><math>y</math>", u"<g>x</g>y"},
        // End tags an HTML parser implies are written out.
        {u"<ul><li>a<li>b</ul><dl><dt>c<dd>d</dl>", u"<ul><li>a</li><li>b</li></ul><dl><dt>c</dt><dd>d</dd></dl>"},
        {u"<p>a<p>b<div>c", u"<p>a</p><p>b</p><div>c"},
        {u"<tr><td>1<th>2<tr>3", u"<tr><td>1</td><th>2</th></tr><tr>3"},
        {u"<h1>a<h2>b<option>c<option>d", u"<h1>a</h1><h2>b<option>c</option><option>d"},
        // Raw bodies end where an HTML5 tokenizer ends them, and are left out.
        {u"<iframe><i x='</iframe><b>'>", u"<iframe></iframe><b>'>"},
    };
    for (const Case& c : cases) {
        HtmlDocument document;
        document.Parse(c.html);
        EXPECT_EQ(WriteForQuery(document.nodes, 2, 3), c.written) << Utf16ToUtf8(c.html);
    }
}

// Pages an HTML5 tokenizer reads differently from the plug-in's own, each followed by spans that
// are never closed and a result the page still gives: the query engine's tree stays below its
// limit (a deeper one would be refused, and the page with it).
TEST(ResultPage, NoPageBuildsATreeDeeperThanTheLimit) {
    const std::u16string before = u"<div class=c-container><h3 class=t><a href=/1>One</a></h3></div>";
    const std::u16string_view prefixes[] = {
        u"<!-->", u"<!--->", u"<!-- --!>", u"<!-- -- >", u"<!---->", u"<! bogus>",
        u"<!doctype x=\"><span>\">", u"<?php ?>", u"</ x>", u"</3>",
        u"<style></style >", u"<style></STYLE/>", u"<style></style x=1>", u"<title></title >",
        u"<textarea></textarea\n>", u"<script>\"</script>", u"<script>'</script><span>'",
        u"<script><!--<script></script>-->", u"<xmp>", u"<plaintext>", u"<noscript>",
        u"<iframe>", u"<svg><![CDATA[>", u"<math><mi><![CDATA[", u"<a\f>", u"<div x=\"></div>\">",
        u"<div x='>", u"<template>", u"<table>", u"<select>", u"<frameset>", u"<p><b><div>",
        u"<div a/=\"", u"<div a/=\'x>", u"<div a/ =\"", u"<div a\n/=\"", u"<div a  =b=\"x>",
        u"<iframe><i x='</iframe>", u"<xmp><i x='</xmp>", u"<noembed><i x='</noembed>",
        u"<noframes><i x='</noframes>", u"<style><i x='</style >",
        // Foreign content on which gumbo fails an assertion.
        u"<table><caption><math><select><mo><table><table>",
        u"<table><td><svg><select><desc><table><table>",
    };
    std::u16string spans;
    for (int i = 0; i < 3000; ++i) spans += u"<span>";
    // Formatting elements closed by an outer end tag stay listed for reopening in an HTML5
    // parser: without their own end tags, each round would nest all the earlier ones again.
    std::u16string reopened;
    for (int round = 0; round < 40; ++round) {
        reopened += u"<div>";
        for (int i = 0; i < 100; ++i)
            reopened += u"<b class=r" + Utf8ToUtf16(std::to_string(round * 100 + i)) + u">";
        reopened += u"</div>";
    }
    std::vector<std::u16string> pages;
    for (const std::u16string_view prefix : prefixes)
        pages.push_back(before + std::u16string(prefix) + spans);
    pages.push_back(before + reopened + u"x");
    // An unquoted value whose line break and quote an HTML5 tokenizer reads as the start of a
    // quoted value, running over the span's end tag to the quote in the next tag's value.
    std::u16string swallowing = before;
    for (int i = 0; i < 3000; ++i) swallowing += u"<span x=a\nb=\"c></span><i t='\">'></i>";
    pages.push_back(swallowing);
    for (const std::u16string& page : pages) {
        SearchJob job;
        EXPECT_TRUE(ParseResultPage(job, page, kBase))
            << Utf16ToUtf8(page.substr(before.size(), 40));
        EXPECT_EQ(Results(job), std::vector<std::u16string>{u"One|-|https://www.baidu.com/1|-"});
    }
}

TEST(NormalizeForQuery, DecodesTextsOnceAndEscapesWhatWouldReadAsMarkup) {
    EXPECT_EQ(NormalizeForQuery(u"<P title='a&amp;b'>x &amp;lt; y &lt;i&gt; &nbsp;z</P>"),
              u"<p title=\"a&amp;b\">x &amp;lt; y &lt;i&gt;  z</p>");
    EXPECT_EQ(NormalizeForQuery(u"<p> a <b>b</b>c </p>"), u"<p> a <b>b</b>c </p>");
    EXPECT_EQ(NormalizeForQuery(u"<script>a<b&&c</script><title>&lt;t&gt;</title>"),
              u"<script></script><title>&lt;t&gt;</title>");
}

}  // namespace
}  // namespace tolvane
