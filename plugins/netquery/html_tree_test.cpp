#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "plugins/netquery/html_document.h"
#include "plugins/netquery/html_test_support.h"

namespace tolvane {
namespace {

using ::testing::ElementsAreArray;
using Links = std::tuple<int32_t, int32_t, int32_t>;  // end, parent, depth

std::vector<Links> LinksOf(const HtmlDocument& document) {
    std::vector<Links> links;
    for (const HtmlNode& node : document.nodes)
        links.emplace_back(node.end, node.parent, node.depth);
    return links;
}

TEST(HtmlTree, Table) {
    struct Case {
        std::u16string_view html;
        std::vector<Links> links;
    };
    const Case cases[] = {
        // div p "a" /p br img /div
        {u"<div><p>a</p><br><img></div>",
         {{6, -1, 0}, {3, 0, 1}, {0, 1, 0}, {1, 0, 1}, {4, 0, 1}, {5, 0, 1}, {0, -1, 0}}},
        // A start tag without its end tag is empty; what follows becomes its sibling.
        {u"<p>a<p>b</p>", {{0, -1, 0}, {0, -1, 0}, {4, -1, 0}, {0, 2, 0}, {2, -1, 0}}},
        {u"</b>", {{-1, -1, 0}}},
        {u"<!doctype html><html></html>", {{-1, 0, 0}, {2, -1, 0}, {1, -1, 0}}},
        {u"<ul><li>a<li>b</ul>",
         {{5, -1, 0}, {1, 0, 1}, {0, 0, 0}, {3, 0, 1}, {0, 0, 0}, {0, -1, 0}}},
        // Crossed elements both pair by name; their ranges overlap.
        {u"<b><i>x</b></i>", {{3, -1, 0}, {4, 0, 1}, {0, 1, 0}, {0, 1, 0}, {1, -1, 1}}},
        // An element inside one of the same name needs its own end tag first.
        {u"<a><a></a>x</a>",
         {{4, -1, 0}, {2, 0, 1}, {1, 0, 1}, {0, 0, 0}, {0, -1, 0}}},
    };
    for (const auto& c : cases) {
        HtmlDocument document;
        ASSERT_TRUE(document.Parse(c.html));
        EXPECT_THAT(LinksOf(document), ElementsAreArray(c.links)) << Utf16ToUtf8(c.html);
        document.BuildTree();  // a second run on the same list changes nothing
        EXPECT_THAT(LinksOf(document), ElementsAreArray(c.links)) << Utf16ToUtf8(c.html);
    }
}

TEST(HtmlTree, AgreesWithTheRulesOnRandomNodeLists) {
    // Names that pair, a void one, the declaration and a bare "/", with links left over from
    // earlier runs and voidness that need not follow the name: every rule gets exercised.
    const std::u16string_view names[] = {u"a", u"b", u"br", u"!doctype"};
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        HtmlDocument fast;
        const int count = static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) {
            HtmlNode node;
            const unsigned kind = random() % 7;
            const std::u16string name(names[random() % 4]);
            if (kind < 3) {
                node.type = HtmlNodeStartTag;
                node.text = name;
                node.isVoid = random() % 8 == 0 ? 1 : (IsVoidElement(name) ? 1 : 0);
            } else if (kind < 6) {
                node.type = HtmlNodeEndTag;
                node.text = random() % 10 == 0 ? u"/" : u"/" + name;
            } else {
                node.type = HtmlNodeText;
                node.text = u"t";
            }
            node.end = static_cast<int32_t>(random() % (count + 2)) - 1;
            node.parent = static_cast<int32_t>(random() % 3) - 1;
            node.depth = static_cast<int32_t>(random() % 3);
            fast.nodes.push_back(node);
        }
        HtmlDocument reference;
        reference.nodes = fast.nodes;
        fast.BuildTree();
        BuildTreeByDefinition(reference);
        ASSERT_EQ(LinksOf(fast), LinksOf(reference)) << "round " << round;
        fast.BuildTree();
        ASSERT_EQ(LinksOf(fast), LinksOf(reference)) << "round " << round << ", second run";
    }
}

TEST(HtmlTree, PerNodeSearches) {
    HtmlDocument document;
    ASSERT_TRUE(document.Parse(u"<div><br><p><p></p></div>"));
    int32_t end = -1;
    EXPECT_TRUE(document.FindMatchingEnd(0, end));
    EXPECT_EQ(end, 5);
    EXPECT_FALSE(document.FindMatchingEnd(1, end));  // void
    EXPECT_FALSE(document.FindMatchingEnd(2, end));  // the inner p takes the one end tag
    EXPECT_TRUE(document.FindMatchingEnd(3, end));
    EXPECT_EQ(end, 4);
    EXPECT_EQ(document.FindEnclosingElement(0), -1);
    EXPECT_EQ(document.FindEnclosingElement(3), 0);  // the unpaired p encloses nothing
    EXPECT_EQ(document.FindEnclosingElement(4), 0);
}

}  // namespace
}  // namespace tolvane
