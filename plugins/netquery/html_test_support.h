// Test helpers for the HTML document: a compact text form of a node list.
#pragma once

#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "plugins/netquery/html_document.h"

namespace tolvane {

// "S:name[a=v|b=]" for a start tag ("S/" when void), "E:/name", "T:text", "X:" script, "Y:" style,
// "C:" comment and "R:" other raw bodies, in UTF-8.
inline std::string DescribeNode(const HtmlNode& node) {
    static constexpr const char* kKinds[] = {"?:", "S:", "E:", "T:", "X:", "Y:", "C:", "R:"};
    std::string text = node.type <= HtmlNodeRawText ? kKinds[node.type] : "?:";
    if (node.type == HtmlNodeStartTag && node.isVoid) text = "S/";
    text += Utf16ToUtf8(node.text);
    if (!node.attrNames.empty()) {
        text += "[";
        for (size_t k = 0; k < node.attrNames.size(); ++k) {
            if (k > 0) text += "|";
            text += Utf16ToUtf8(node.attrNames[k]) + "=" + Utf16ToUtf8(node.attrValues[k]);
        }
        text += "]";
    }
    return text;
}

inline std::vector<std::string> DescribeNodes(const HtmlDocument& document) {
    std::vector<std::string> described;
    for (const HtmlNode& node : document.nodes)
        described.push_back(DescribeNode(node));
    return described;
}

// The tree links exactly as their rules define them, node by node with the document's own
// per-node searches (quadratic): the reference that BuildTree is checked against.
inline void BuildTreeByDefinition(HtmlDocument& document) {
    auto& nodes = document.nodes;
    const auto depthUnder = [&nodes](int32_t parent) {
        return parent < 0 ? 0 : nodes[static_cast<size_t>(parent)].depth + 1;
    };
    for (int32_t i = 0; i < static_cast<int32_t>(nodes.size()); ++i) {
        HtmlNode& node = nodes[static_cast<size_t>(i)];
        if (node.type != HtmlNodeStartTag) {
            node.parent = document.FindEnclosingElement(i);
            continue;
        }
        int32_t end = -1;
        if (node.isVoid == 0 && document.FindMatchingEnd(i, end)) {
            node.end = end;
            nodes[static_cast<size_t>(end)].end = i;
            node.parent = document.FindEnclosingElement(i);
            node.depth = depthUnder(node.parent);
            nodes[static_cast<size_t>(end)].depth = node.depth;
        } else if (node.isVoid != 0 || node.text != u"!doctype") {
            node.end = i;
            node.parent = document.FindEnclosingElement(i);
            node.depth = depthUnder(node.parent);
        }
    }
}

}  // namespace tolvane
