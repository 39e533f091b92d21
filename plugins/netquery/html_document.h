// HtmlDocument: a fetched page as a flat list of nodes in source order (start tags, end tags,
// texts, script and style bodies, comments), read by a forgiving tokenizer, linked into a tree
// by index (parent, depth, matching end tag) without moving a node, and written back as compact
// HTML. Whatever cannot be read as markup becomes text; nothing is ever reported as an error.
//
// The tokenizer finds tags, attributes, comments and the ends of script, style and other raw
// bodies where an HTML tokenizer finds them (the script data states included), so that what
// follows a script holding an odd quote, a comment ended by "--!>" or a style whose end tag
// carries a blank is read as the markup it is. It keeps no tree: the few places where an HTML
// parser reads differently by the elements open around (svg and math content) it reads as HTML.
//
// The written form lower-cases tag names, drops blanks between tags, re-spaces attributes, keeps
// attribute values with the quotes they had, and escapes nothing.
//
// Not thread-safe: a document belongs to the one thread that uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

enum HtmlNodeType : uint8_t {
    HtmlNodeNone = 0,      // a fresh node; never stored by the tokenizer
    HtmlNodeStartTag = 1,  // also "<!doctype ...>" and any other "<!" that is not a comment
    HtmlNodeEndTag = 2,
    HtmlNodeText = 3,  // also the whole body of a "title" or "textarea"
    HtmlNodeScript = 4,
    HtmlNodeStyle = 5,
    HtmlNodeComment = 6,   // also "<?...>", "<!...>" and "</3...>", read to their ">"
    HtmlNodeRawText = 7,   // the body of an xmp, iframe, noembed, noframes or plaintext element
};

struct HtmlNode {
    int32_t line = 0;   // the line counter when the node was added (1 at the start)
    // Tags: the name with A-Z lower-cased, "/" before it for an end tag. Texts: trimmed of
    // blanks at both ends. Bodies: as written. Comments: "<!--" through "-->".
    std::u16string text;
    // Texts: 1 where blanks were trimmed off before or after the text, so that a writer can keep
    // words apart that only markup and blanks separated ("Learn <em>Python</em> now").
    int32_t blankBefore = 0;
    int32_t blankAfter = 0;
    // Tree links, set by BuildTree; see there.
    int32_t parent = 0;
    int32_t depth = 0;
    int32_t end = 0;
    int32_t isVoid = 0;  // IsVoidElement of a tag's text
    // A start tag's attributes in source order, duplicates kept. A value is stored as written,
    // quotes included; a bare attribute has the empty value.
    std::vector<std::u16string> attrNames;
    std::vector<std::u16string> attrValues;
    HtmlNodeType type = HtmlNodeNone;
};

class HtmlDocument {
  public:
    // Tokenizes the text into `nodes` and builds the tree. False, with the document unchanged,
    // for the empty text (or one past 2^31-1 units); otherwise every earlier node is replaced.
    bool Parse(std::u16string_view text);

    // Tokenizes the text as Parse does, handing each node to `sink` in source order instead of
    // keeping it; tree links are not set. The sink may change the node or take what it holds.
    static void Tokenize(std::u16string_view text, const std::function<void(HtmlNode&)>& sink);

    // A copy of node `index`'s text; empty outside the list.
    std::u16string GetNodeText(int32_t index) const;

    // Links the nodes, writing only `end`, `parent` and `depth`:
    // - a start tag is paired with the end tag of its name that balances it (same-name starts
    //   and ends in between counted), `end` of each naming the other and both at the start
    //   tag's depth; a void or unpaired start tag ends at itself; an unpaired "!doctype" and an
    //   unclaimed end tag keep `end`, `depth` (and the doctype its `parent`) as they were;
    // - every other node's `parent` is FindEnclosingElement's answer, a start tag's `depth` is
    //   0 at top level and its parent's depth + 1 otherwise.
    // Linear in the node count; running it again on an unchanged list changes nothing.
    void BuildTree();
    // The index of the end tag that balances the start tag at `index`; false when there is
    // none or the tag is void.
    bool FindMatchingEnd(int32_t index, int32_t& endIndex) const;
    // The nearest non-void start tag before `index` whose `end` lies after it; -1 when none.
    int32_t FindEnclosingElement(int32_t index) const;

    // The node list as HTML (after BuildTree, whose links the output does not depend on).
    std::u16string Serialize();

    std::vector<HtmlNode> nodes;

  private:
    enum class RawKind { None, Script, Body, Rest };

    // The tokenizer; nodes go to the sink, or to `nodes` without one.
    void Run(std::u16string_view text);
    void Emit(HtmlNode& node);
    // The tokenizer's readers; each consumes from `pos`, counting line feeds into `lineNo`.
    bool ParseHtmlComment();
    void ReadBogusComment(int32_t start);
    std::u16string ReadTagName();
    // A tag node of that name; `node` only lends its buffers.
    HtmlNode MakeTagNode(std::u16string name, HtmlNode node = {}) const;
    void AddTagNode(std::u16string name);
    void ReadAttributes(HtmlNode* tag);
    void ReadRawText(std::u16string_view name, HtmlNodeType bodyType);
    void ReadScriptText();
    void AddBody(size_t end, HtmlNodeType type);
    void AddTextNode(std::u16string_view pending, bool blankBefore);
    char16_t Take();

    // The tokenizer's cursor over the text being parsed.
    const std::function<void(HtmlNode&)>* sink_ = nullptr;
    // The start tag and text nodes handed to the sink, reused for their buffers.
    HtmlNode scratchTag_;
    HtmlNode scratchText_;
    std::u16string attrName_;
    std::u16string attrValue_;
    std::u16string_view input_;
    int32_t lineNo = 0;
    int32_t pos = 0;
    int32_t textLength = 0;
};

// True for the 14 names of elements that have no content: meta, base, br, hr, img, input, col,
// frame, link, area, param, embed, keygen, source (compared exactly).
bool IsVoidElement(std::u16string_view name);

// " name=value name2 ..." as written between a tag's name and its end: a bare attribute as its
// name alone, items separated by one space; empty for no attributes.
std::u16string FormatAttributeText(const std::vector<std::u16string>& names,
                                   const std::vector<std::u16string>& values);

}  // namespace tolvane
