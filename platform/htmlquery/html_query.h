// The HTML query engine: a page parsed by gumbo's HTML5 parser into a tree, searched with CSS
// selectors of the subset CssSelector compiles, and read back as attribute values and text
// content, which come out as UTF-16 at once.
//
// A parsed tree is shared by its document and by every node and selection taken from it, and
// freed exactly once, with the last of them; a node stays readable after its document was parsed
// again or destroyed. A tree is never changed after its parse, so nodes and selections of one
// tree may be read by several threads at once; HtmlQueryDocument itself belongs to one thread.
// Documents are independent of each other: any number may be parsed at once on different
// threads.
//
// gumbo's parse time grows with the square of the element nesting depth (about 8 s for 20,000
// nested elements); a caller that parses untrusted pages bounds their nesting first. Whatever the
// page, a tree deeper than kMaxHtmlTreeDepth or larger than its memory bound is refused, and a
// tree is freed without recursion.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/htmlquery/css_selector.h"

namespace tolvane {

struct GumboTree;  // the parsed tree with the text it points into
class HtmlQuerySelection;

// The deepest tree a parse keeps (nodes on one path down from the document, the root element at
// depth 1, the text inside an element one deeper): far above any real page, and low enough for
// the searches, which look at every ancestor of a candidate.
inline constexpr size_t kMaxHtmlTreeDepth = 2048;

// What one parse may hold at once: kParseMemoryBase plus kParseMemoryPerByte for each byte of
// the page. gumbo's tree of a result page takes about 13 times its size, of nested elements up
// to 25 times; a page whose parse would hold more (an HTML5 parser opens formatting elements
// that an outer tag closed again and again, a new copy of each every time) is refused.
inline constexpr size_t kParseMemoryBase = size_t{64} << 20;
inline constexpr size_t kParseMemoryPerByte = 32;

// One element of a parsed tree, or no element (default-constructed): then every search finds
// nothing and every read gives the empty text. Cheap to copy.
class HtmlQueryNode {
  public:
    HtmlQueryNode() = default;

    bool IsNull() const { return node_ == nullptr; }

    // The elements inside this one (not itself) that match, in document order. The elements a
    // selector's combinators look at above the match may lie outside this one.
    HtmlQuerySelection Find(const CssSelector& selector) const;
    // The same for a selector text; nothing when it does not compile.
    HtmlQuerySelection Find(std::string_view selector) const;

    // The value of the attribute of that name (any letter case), character references decoded;
    // empty when the element has none.
    std::u16string Attribute(std::string_view name) const;
    bool HasAttribute(std::string_view name) const;
    // Every text inside the element, in document order, except what stands inside script and
    // style elements; comments are not text.
    std::u16string Text() const;
    // The element's name, lower-cased ("div"); empty for no element.
    std::string TagName() const;

  private:
    friend class HtmlQuerySelection;
    friend class HtmlQueryDocument;
    HtmlQueryNode(std::shared_ptr<const GumboTree> tree, const void* node)
        : tree_(std::move(tree)), node_(node) {}

    std::shared_ptr<const GumboTree> tree_;
    const void* node_ = nullptr;  // a GumboNode of tree_
};

// The elements one search found, in document order. Cheap to move; copies share the tree.
class HtmlQuerySelection {
  public:
    HtmlQuerySelection() = default;

    size_t Count() const { return nodes_.size(); }
    bool Empty() const { return nodes_.empty(); }
    // Element `index` (0 to Count() - 1); a null node outside that range.
    HtmlQueryNode At(size_t index) const;

  private:
    friend class HtmlQueryNode;
    friend class HtmlQueryDocument;

    std::shared_ptr<const GumboTree> tree_;
    std::vector<const void*> nodes_;
};

class HtmlQueryDocument {
  public:
    HtmlQueryDocument() = default;
    HtmlQueryDocument(const HtmlQueryDocument&) = delete;
    HtmlQueryDocument& operator=(const HtmlQueryDocument&) = delete;

    // Parses UTF-8 HTML (invalid bytes read as U+FFFD) into a new tree, which replaces the
    // document's earlier one. False, with no tree, for the empty text, when gumbo gives none,
    // when the parse would hold more memory than the bound above, and when the tree is deeper
    // than kMaxHtmlTreeDepth.
    bool Parse(std::string_view html);
    bool IsLoaded() const { return tree_ != nullptr; }

    // Every element of the whole tree that matches, in document order; nothing before a parse.
    HtmlQuerySelection Find(const CssSelector& selector) const;
    HtmlQuerySelection Find(std::string_view selector) const;

  private:
    std::shared_ptr<const GumboTree> tree_;
};

}  // namespace tolvane
