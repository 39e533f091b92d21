/*
 * Writes a document's node list back out as HTML text. Serialize first rebuilds the tree links,
 * then appends one piece per node in list order. Start tags carry their attributes, end tags their
 * stored "/name", and text, script, style and comment nodes their text unchanged. Texts are not
 * re-escaped, so whatever the caller left in a node is written as it stands.
 */
#include "plugins/netquery/html_document.h"

namespace tolvane {

// Each attribute gets a leading space; "=value" is added only when that value exists and is
// non-empty. Values keep their own quotes, so {a,b,c} with {'1', "", 2} gives " a='1' b c=2".
std::u16string FormatAttributeText(const std::vector<std::u16string>& names,
                                   const std::vector<std::u16string>& values) {
    std::u16string text;
    for (size_t k = 0; k < names.size(); ++k) {
        text += u' ';
        text += names[k];
        if (k < values.size() && !values[k].empty()) {
            text += u'=';
            text += values[k];
        }
    }
    return text;
}

std::u16string HtmlDocument::Serialize() {
    // Rebuilding the links first means the nodes' end, parent and depth are current even after the
    // caller edited the list.
    BuildTree();
    std::u16string html;
    std::u16string piece;
    for (const HtmlNode& node : nodes) {
        piece.clear();
        switch (node.type) {
            case HtmlNodeStartTag:
                piece = u"<" + node.text;
                if (!node.attrNames.empty()) {
                    piece += FormatAttributeText(node.attrNames, node.attrValues);
                    // After an unquoted value a "/" would be read as part of it.
                    const std::u16string_view last =
                        node.attrValues.size() == node.attrNames.size()
                            ? std::u16string_view(node.attrValues.back())
                            : std::u16string_view();
                    // A last value whose first unit is no quote was written bare, so "clear=all"
                    // gets " />", while "src='a.png'" gets "/>".
                    const bool unquoted = !last.empty() && last.front() != u'"' && last.front() != u'\'';
                    if (node.isVoid != 0 && !node.text.starts_with(u'!'))
                        piece += unquoted ? u" />" : u"/>";
                    else
                        piece += u">";
                } else {
                    piece += node.isVoid != 0 ? u" />" : u">";
                }
                break;
            case HtmlNodeEndTag:
                // An end tag's text already starts with "/", so "/p" becomes "</p>".
                piece = u"<" + node.text + u">";
                break;
            case HtmlNodeText:
            case HtmlNodeScript:
            case HtmlNodeStyle:
            case HtmlNodeComment:
                piece = node.text;
                break;
            // Nodes of any other type write nothing.
            default:
                break;
        }
        html += piece;
    }
    return html;
}

}  // namespace tolvane
