// Linking the node list into a tree by index. Pairing a start tag with the end tag that
// balances it is bracket matching per tag name, done with one stack per name; the enclosing
// element of a node is the latest start tag whose range is still open there, kept on one stack
// whose closed entries are dropped as the walk passes their end. Both are linear, whatever the
// nesting depth or the number of unpaired tags.
#include <unordered_map>

#include "plugins/netquery/html_document.h"

namespace tolvane {

bool HtmlDocument::FindMatchingEnd(int32_t index, int32_t& endIndex) const {
    const HtmlNode& start = nodes[static_cast<size_t>(index)];
    if (start.isVoid != 0) return false;
    const std::u16string endName = u"/" + start.text;
    int32_t open = 1;
    int32_t closed = 0;
    for (size_t j = static_cast<size_t>(index) + 1; j < nodes.size(); ++j) {
        const HtmlNode& node = nodes[j];
        if (node.type == HtmlNodeStartTag && node.text == start.text) {
            ++open;
        } else if (node.type == HtmlNodeEndTag && node.text == endName) {
            ++closed;
        }
        if (closed == open) {
            endIndex = static_cast<int32_t>(j);
            return true;
        }
    }
    return false;
}

int32_t HtmlDocument::FindEnclosingElement(int32_t index) const {
    for (int32_t j = index - 1; j >= 0; --j) {
        const HtmlNode& node = nodes[static_cast<size_t>(j)];
        if (node.type == HtmlNodeStartTag && node.isVoid == 0 && index < node.end) return j;
    }
    return -1;
}

void HtmlDocument::BuildTree() {
    const auto count = static_cast<int32_t>(nodes.size());

    // The end tag that balances each start tag: an end tag closes the latest unclosed start
    // tag of its name. Void start tags take part in the count but are never paired.
    std::vector<int32_t> matchingEnd(nodes.size(), -1);
    std::unordered_map<std::u16string_view, std::vector<int32_t>> unclosed;
    for (int32_t i = 0; i < count; ++i) {
        const HtmlNode& node = nodes[static_cast<size_t>(i)];
        if (node.type == HtmlNodeStartTag) {
            unclosed[node.text].push_back(i);
        } else if (node.type == HtmlNodeEndTag && node.text.starts_with(u'/')) {
            const auto found = unclosed.find(std::u16string_view(node.text).substr(1));
            if (found == unclosed.end() || found->second.empty()) continue;
            const int32_t start = found->second.back();
            found->second.pop_back();
            if (nodes[static_cast<size_t>(start)].isVoid == 0) matchingEnd[static_cast<size_t>(start)] = i;
        }
    }

    // Start tags that enclose later nodes, latest on top. An entry whose end the walk has
    // reached encloses nothing more; it is dropped once it comes to the top.
    std::vector<int32_t> enclosing;
    for (int32_t i = 0; i < count; ++i) {
        while (!enclosing.empty() && nodes[static_cast<size_t>(enclosing.back())].end <= i)
            enclosing.pop_back();
        const int32_t parent = enclosing.empty() ? -1 : enclosing.back();
        const int32_t depth = parent < 0 ? 0 : nodes[static_cast<size_t>(parent)].depth + 1;
        HtmlNode& node = nodes[static_cast<size_t>(i)];
        if (node.type != HtmlNodeStartTag) {
            node.parent = parent;
            continue;
        }
        const int32_t end = matchingEnd[static_cast<size_t>(i)];
        if (node.isVoid == 0 && end < 0 && node.text == u"!doctype") {
            // An unpaired declaration keeps its links as they are.
        } else {
            node.end = node.isVoid == 0 && end >= 0 ? end : i;
            node.parent = parent;
            node.depth = depth;
            if (node.isVoid == 0 && end >= 0) {
                nodes[static_cast<size_t>(end)].end = i;
                nodes[static_cast<size_t>(end)].depth = depth;
            }
        }
        if (node.isVoid == 0 && node.end > i) enclosing.push_back(i);
    }
}

}  // namespace tolvane
