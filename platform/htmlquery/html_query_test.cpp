/*
 * Checks the HTML query engine against one fixed page and against generated ones: which elements a
 * selector finds and in what order, searches scoped to a node, attributes and text read as UTF-16,
 * trees outliving their document, and the refusal of empty, too deep or too memory-hungry parses.
 * Each test parses its own documents, and only the last shares anything between threads: a
 * compiled selector that every thread reads.
 */
#include "platform/htmlquery/html_query.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

// Every element a case may name carries an id.
constexpr char kPage[] = R"(<!doctype html><html><head><title>t</title></head><body>
<div id="c1" class="c-container  x">
  <h3 class="t"><a id="a1" href="/s?a=1&amp;b=2">One <b>bold</b></a></h3>
  <h3 class="t"><div id="d1"><a id="a2" href="http://x.example/2">Two</a></div></h3>
  <a id="a3" class="c-blocka" style="color:">Three</a>
  <span id="s1" class="content-right_8Zs40">desc</span>
  <span id="s2" class="c-color-gray">dom</span>
</div>
<div id="page"><div id="pd"><a id="n1" class="n">1</a><a id="n2" class="x n">下一页</a><span id="ps"><a id="n3" class="n">no</a></span></div></div>
<DIV ID="UP" CLASS="Big">upper</DIV>
<custom-el id="ce" data-x="1" data-y="ab"></custom-el>
</body></html>)";

// Collects the id attribute of each selected element, narrowing each UTF-16 unit to one char,
// which gives the id back only because every id on the page is ASCII.
std::vector<std::string> Ids(const HtmlQuerySelection& selection) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < selection.Count(); ++i) {
        const std::u16string id = selection.At(i).Attribute("id");
        ids.emplace_back(id.begin(), id.end());
    }
    return ids;
}

using IdList = std::vector<std::string>;

TEST(HtmlQuery, SelectorsMatchTheElementsCssWouldInDocumentOrder) {
    HtmlQueryDocument document;
    ASSERT_TRUE(document.Parse(kPage));
    struct Case {
        const char* selector;
        IdList ids;
    };
    // The nesting is what decides these. "h3.t>a" finds only a1 because a2 sits inside div d1.
    // "#pd > * > a" finds only n3, since n1 and n2 are direct children of pd. "body > div"
    // includes UP because the parser lower-cases DIV.
    const Case cases[] = {
        {"div.c-container", {"c1"}},
        {"h3.t a", {"a1", "a2"}},
        {"h3.t > div > a", {"a2"}},
        {"div > h3.t > a", {"a1"}},
        {"h3.t>a", {"a1"}},
        {"a.c-blocka", {"a3"}},
        {"a[style='color:']", {"a3"}},
        {"a[style=\"color:\"]", {"a3"}},
        {"a[style='color']", {}},
        {"span[class^='content-right']", {"s1"}},
        {"span[class^='right']", {}},
        {"span[class^='']", {}},
        {".c-showurl", {}},
        {"span.c-color-gray", {"s2"}},
        {"#page > div > a.n", {"n1", "n2"}},
        {"#page a.n", {"n1", "n2", "n3"}},
        {"#pd > * > a", {"n3"}},
        {"body > div", {"c1", "page", "UP"}},
        {"html div div a", {"a2", "n1", "n2", "n3"}},
        {"  h3   a  ", {"a1", "a2"}},
        // Names of elements and attributes in any case; ids, classes and values exactly.
        {"DIV.Big", {"UP"}},
        {"div.big", {}},
        {"#UP", {"UP"}},
        {"#up", {}},
        {"[ID='UP']", {"UP"}},
        {"custom-el", {"ce"}},
        {"[data-x]", {"ce"}},
        {"*[data-y^=a][data-x=1]", {"ce"}},
        {".x.n", {"n2"}},
        {".c-container.x", {"c1"}},
        // Outside the subset: nothing.
        {"", {}},
        {"a, b", {}},
        {"a:hover", {}},
        {"> a", {}},
        {"a >", {}},
        {"a[x", {}},
        {"a[x~='y']", {}},
        {"a['x']", {}},
        {"a[x='y]", {}},
        {"a + b", {}},
    };
    // The selector is streamed into the failure message so that a failing case names itself.
    for (const Case& c : cases) {
        EXPECT_EQ(Ids(document.Find(c.selector)), c.ids) << c.selector;
    }
}

TEST(HtmlQuery, ANodeSearchesInsideItselfButMatchesAncestorsAnywhere) {
    HtmlQueryDocument document;
    ASSERT_TRUE(document.Parse(kPage));
    const HtmlQueryNode container = document.Find("div.c-container").At(0);
    ASSERT_FALSE(container.IsNull());
    EXPECT_EQ(Ids(container.Find("a")), (IdList{"a1", "a2", "a3"}));
    // The search covers the container's descendants only, so the container never matches its own
    // "div".
    EXPECT_EQ(Ids(container.Find("div")), (IdList{"d1"}));  // not the container itself
    // #page is neither inside the container nor one of its ancestors, so no compound can match it.
    EXPECT_EQ(Ids(container.Find("#page a")), IdList{});

    const HtmlQueryNode inner = document.Find("#d1").At(0);
    // a2 matches although h3.t lies outside d1: only the candidate must be inside the node, while
    // its ancestors may be anywhere.
    EXPECT_EQ(Ids(inner.Find("h3.t a")), (IdList{"a2"}));
    EXPECT_EQ(Ids(inner.Find("#c1 > h3 > div > a")), (IdList{"a2"}));

    // At(0) on an empty selection yields the null node, on which every read below is empty.
    const HtmlQueryNode none = document.Find("#nothing").At(0);
    EXPECT_TRUE(none.IsNull());
    EXPECT_TRUE(none.Find("a").Empty());
    EXPECT_EQ(none.Text(), u"");
    EXPECT_EQ(none.Attribute("id"), u"");
}

TEST(HtmlQuery, ReadsAttributesAndTextAsUtf16) {
    HtmlQueryDocument document;
    ASSERT_TRUE(document.Parse(
        "<div id=x title='&lt;tag&gt; 中文'>a &lt;b&gt; <i>c</i><script>var s='no';</script>"
        "<style>p{}</style><!-- no --> d&nbsp;e 中文</div><p id=empty title>"));
    const HtmlQueryNode div = document.Find("#x").At(0);
    EXPECT_EQ(div.TagName(), "div");
    EXPECT_EQ(div.Text(), u"a <b> c d\u00A0e 中文");
    EXPECT_EQ(div.Attribute("title"), u"<tag> 中文");
    // The attribute name matches in any letter case, as the header promises.
    EXPECT_EQ(div.Attribute("TITLE"), u"<tag> 中文");
    EXPECT_TRUE(div.HasAttribute("title"));
    EXPECT_FALSE(div.HasAttribute("href"));
    EXPECT_EQ(div.Attribute("href"), u"");

    const HtmlQueryNode p = document.Find("#empty").At(0);
    EXPECT_TRUE(p.HasAttribute("title"));
    // An attribute written without a value is present but reads as the empty text.
    EXPECT_EQ(p.Attribute("title"), u"");

    const HtmlQuerySelection links = document.Find("#nothing");
    EXPECT_TRUE(links.At(0).IsNull());
    EXPECT_TRUE(links.At(7).IsNull());
}

TEST(HtmlQuery, NodesKeepTheirTreeAfterTheDocumentMovesOn) {
    HtmlQuerySelection kept;
    {
        HtmlQueryDocument document;
        ASSERT_TRUE(document.Parse(kPage));
        // The selection holds a shared pointer to the first tree, so it survives the reparse below
        // and the document's destruction.
        kept = document.Find("#page > div > a.n");
        ASSERT_TRUE(document.Parse("<p>other</p>"));
        EXPECT_TRUE(document.Find("a").Empty());
    }
    ASSERT_EQ(kept.Count(), 2u);
    // Reading the node after its document is gone shows that the first tree is still alive.
    EXPECT_EQ(kept.At(1).Text(), u"下一页");
    // n1 holds only text, so "*" finds no element inside it.
    EXPECT_EQ(kept.At(0).Find("*").Count(), 0u);
}

TEST(HtmlQuery, AnEmptyTextGivesNoTreeAndAnythingElseSomeTree) {
    HtmlQueryDocument document;
    EXPECT_TRUE(document.Find("html").Empty());
    EXPECT_FALSE(document.Parse(""));
    EXPECT_FALSE(document.IsLoaded());
    EXPECT_TRUE(document.Find("*").Empty());

    // The inputs are plain text, an embedded NUL (length 7), invalid UTF-8, stray end tags and
    // misnested table content. gumbo still builds html and body for each of them.
    const std::string odd[] = {"just text", std::string("<a>\0<b>", 7), "<<<>>>", "\xff\xfe<p>",
                               "</div></div></body>", "<table><div><tr>x"};
    for (const std::string& html : odd) {
        EXPECT_TRUE(document.Parse(html)) << html;
        EXPECT_EQ(document.Find("html").Count(), 1u) << html;
        EXPECT_EQ(document.Find("body").Count(), 1u) << html;
    }
}

// Runs `body` on a thread whose stack holds a few thousand frames at most, and waits for it.
template <class Body>
void OnSmallStack(Body body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // A 512 KiB stack leaves room for only a few thousand frames, far fewer than 200,000 levels of
    // recursion would need.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 << 10), 0);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the C start routine. body stays alive because
    // the join below waits for the thread.
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      (*static_cast<Body*>(argument))();
                      return nullptr;
                  },
                  &body),
              0);
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
}

TEST(HtmlQuery, ATreeDeeperThanTheLimitIsRefusedAndFreedWithoutRecursion) {
    const auto nested = [](size_t depth) {
        std::string html;
        for (size_t i = 0; i < depth; ++i) html += "<span>";
        return html + "x";
    };
    HtmlQueryDocument document;
    // html and body hold the spans; the innermost span holds the text.
    EXPECT_TRUE(document.Parse(nested(kMaxHtmlTreeDepth - 3)));
    EXPECT_EQ(document.Find("span").Count(), kMaxHtmlTreeDepth - 3);
    // One more span puts the text at kMaxHtmlTreeDepth + 1, which is above the limit, so the parse
    // is refused and the earlier tree is dropped.
    EXPECT_FALSE(document.Parse(nested(kMaxHtmlTreeDepth - 2)));
    EXPECT_FALSE(document.IsLoaded());

    // gumbo's own release would take one stack frame per level here.
    const std::string deep = nested(200000);
    bool parsed = true;
    // Whichever bound refuses this parse, everything gumbo allocated is released on this small
    // stack, so a recursive free would crash the thread.
    OnSmallStack([&] { parsed = HtmlQueryDocument().Parse(deep); });
    EXPECT_FALSE(parsed);
}

TEST(HtmlQuery, AParseThatWouldHoldMoreThanItsBoundIsRefused) {
    // Each div opens all 250 formatting elements its first one closed with the paragraph again.
    std::string html = "<p>";
    // Each tag differs by its class, and the 250 tags take roughly 3,000 bytes.
    for (int k = 0; k < 250; ++k) html += "<b class=r" + std::to_string(k) + ">";
    std::string small = html;
    while (html.size() < 40000) html += "<div>x</div>";
    for (int k = 0; k < 100; ++k) small += "<div>x</div>";
    HtmlQueryDocument document;
    EXPECT_FALSE(document.Parse(html));
    EXPECT_FALSE(document.IsLoaded());
    ASSERT_TRUE(document.Parse(small));
    // 100 divs times 250 reopened b elements gives 25,000 matches, well within the bound.
    EXPECT_EQ(document.Find("div b").Count(), 100u * 250u);
}

TEST(HtmlQuery, DocumentsOnDifferentThreadsAreIndependent) {
    auto pageFor = [](int k) {
        std::string page = "<div id=page>";
        // Page k holds 50 + k containers with one link each, so every thread expects a different
        // count.
        for (int i = 0; i < 50 + k; ++i) page += "<div class=c-container><h3 class=t><a>x</a></h3></div>";
        return page + "</div>";
    };
    // One compiled selector shared by every thread.
    const std::optional<CssSelector> link = CssSelector::Parse("h3.t a");
    ASSERT_TRUE(link.has_value());
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the main thread reads the slots only after every
    // join.
    std::vector<size_t> counts(6, 0);
    for (int k = 0; k < 6; ++k) {
        threads.emplace_back([&, k] {
            for (int round = 0; round < 20; ++round) {
                HtmlQueryDocument document;
                // A failed parse leaves the slot at 0, which the check below reports.
                if (!document.Parse(pageFor(k))) return;
                const HtmlQuerySelection containers = document.Find("div.c-container");
                size_t links = 0;
                for (size_t i = 0; i < containers.Count(); ++i)
                    links += containers.At(i).Find(*link).Count();
                counts[k] = links;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int k = 0; k < 6; ++k) EXPECT_EQ(counts[k], static_cast<size_t>(50 + k)) << k;
}

}  // namespace
}  // namespace tolvane
