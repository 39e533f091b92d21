#include "plugins/netquery/result_page.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/htmlquery/html_query.h"
#include "platform/text_codec.h"
#include "plugins/netquery/html_entities.h"
#include "plugins/netquery/url.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

// The service's result-page markup. For a field with several selectors the first one that finds
// anything wins, and only its first element is read.
struct PageSelectors {
    CssSelector containers;
    std::vector<CssSelector> anchors;
    std::vector<CssSelector> domains;
    std::vector<CssSelector> descriptions;
    CssSelector paging;
};

CssSelector Compile(const char* text) {
    std::optional<CssSelector> selector = CssSelector::Parse(text);
    return selector ? std::move(*selector) : CssSelector();
}

std::vector<CssSelector> CompileAll(std::initializer_list<const char*> texts) {
    std::vector<CssSelector> selectors;
    for (const char* text : texts) selectors.push_back(Compile(text));
    return selectors;
}

const PageSelectors& Selectors() {
    static const PageSelectors selectors{
        Compile("div.c-container"),
        CompileAll({"h3.t a", "h3.t > div > a", "a.c-blocka", "a[style='color:']"}),
        CompileAll({".c-showurl", "span.c-color-gray"}),
        CompileAll({".c-abstract", "span[class^='content-right']", "div.c-line-clamp2",
                    "div.c-span-last", "div.c-font-medium", "div.cu-color-text > span"}),
        Compile("#page > div > a.n"),
    };
    return selectors;
}

HtmlQueryNode FirstMatch(const HtmlQueryNode& scope, const std::vector<CssSelector>& selectors) {
    for (const CssSelector& selector : selectors) {
        HtmlQuerySelection found = scope.Find(selector);
        if (!found.Empty()) return found.At(0);
    }
    return {};
}

std::u16string EscapeText(std::u16string_view text) {
    std::u16string escaped;
    escaped.reserve(text.size());
    for (const char16_t c : text) {
        switch (c) {
            case u'&': escaped += u"&amp;"; break;
            case u'<': escaped += u"&lt;"; break;
            case u'>': escaped += u"&gt;"; break;
            default: escaped += c; break;
        }
    }
    return escaped;
}

// A node's text without the blanks that NormalizeForQuery kept at the ends of its texts.
std::u16string TrimmedText(const HtmlQueryNode& node) {
    std::u16string text = node.Text();
    TrimText(text);
    return text;
}

// Fills `item` from one result container; false when the result is dropped.
bool ReadResult(const HtmlQueryNode& container, const Url& base,
                std::unordered_set<std::u16string>& seenLinks, KeyValueTable& item) {
    const PageSelectors& selectors = Selectors();
    const HtmlQueryNode anchor = FirstMatch(container, selectors.anchors);
    if (!anchor.IsNull()) {
        // A link seen before on this page (as written) is a duplicate, even when the result
        // that carried it was dropped afterwards.
        const std::u16string href = anchor.Attribute("href");
        if (!seenLinks.insert(href).second) return false;
        item.SetText(u"标题", TrimmedText(anchor));
        item.SetText(u"链接", base.Resolve(href));
    }
    const HtmlQueryNode domain = FirstMatch(container, selectors.domains);
    if (!domain.IsNull()) item.SetText(u"域名", TrimmedText(domain));
    const HtmlQueryNode description = FirstMatch(container, selectors.descriptions);
    if (!description.IsNull()) item.SetText(u"描述", TrimmedText(description));

    if (item.IsTextEmpty(u"描述") && item.IsTextEmpty(u"域名") && item.IsTextEmpty(u"链接") &&
        item.IsTextEmpty(u"标题")) {
        return false;
    }
    if (item.GetText(u"描述") == u"大家还在搜") return false;
    if (item.GetText(u"域名").ends_with(u"广告")) item.SetText(u"域名", u"广告");
    return true;
}

// ` name="value"`: the value without the quotes it was written with, its character references
// decoded as an attribute value's, and its "&", '"' and '<' written as references, so that an
// HTML5 tokenizer reads the same value and ends it, and the tag, where the plug-in's did. The
// plug-in's tokenizer ends names where an HTML5 one does; a name holding a blank, a form feed or
// '/' all the same (set by a caller) is cut to its last part, the attribute that tokenizer
// would read with the value.
void WriteAttribute(std::u16string_view name, std::u16string_view value, std::u16string& html) {
    const auto isBlank = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
    };
    while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
    const auto lastPart = std::find_if(name.rbegin(), name.rend(),
                                       [&](char16_t c) { return isBlank(c) || c == u'/'; });
    name.remove_prefix(static_cast<size_t>(name.rend() - lastPart));
    if (name.empty()) return;
    html += u' ';
    html += name;
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    // The value decoded here, and written with its "&", '"' and '<' as references.
    html += u"=\"";
    for (const char16_t c : DecodeHtmlEntities(value, CharRefContext::AttributeValue)) {
        switch (c) {
            case u'&': html += u"&amp;"; break;
            case u'"': html += u"&quot;"; break;
            // An HTML5 tokenizer reads the body of an iframe, xmp, noembed or noframes (and of
            // a style, title or textarea the plug-in found no end for) as text up to the
            // element's end tag, wherever it lies: a value holding one would end that text
            // inside a tag the plug-in's tokenizer read, and the rest of the value would become
            // markup.
            case u'<': html += u"&lt;"; break;
            default: html += c; break;
        }
    }
    html += u'"';
}

}  // namespace

std::u16string WriteForQuery(const std::vector<HtmlNode>& nodes, int32_t depthLimit,
                             size_t attributeLimit) {
    struct OpenElement {
        std::u16string_view name;
        bool kept;
    };
    std::vector<OpenElement> open;
    // Per name, the positions in `open` of the elements of that name, innermost last.
    std::unordered_map<std::u16string_view, std::vector<size_t>> openByName;
    std::unordered_set<std::u16string_view> rootsSeen;
    int32_t keptDepth = 0;
    std::u16string html;
    const auto closeDownTo = [&](size_t position) {
        while (open.size() > position) {
            const OpenElement element = open.back();
            openByName[element.name].pop_back();
            open.pop_back();
            if (!element.kept) continue;
            --keptDepth;
            html += u"</";
            html += element.name;
            html += u'>';
        }
    };
    for (const HtmlNode& node : nodes) {
        switch (node.type) {
            case HtmlNodeStartTag: {
                // Declarations, CDATA sections and names an HTML5 parser would end sooner (at a
                // form feed) are left out; what they held stays. So are svg and math: the
                // searches read nothing of them, and gumbo fails an assertion (ending the
                // program) on some misnested foreign content, such as
                // "<table><caption><math><select><mo><table><table>".
                if (node.text.starts_with(u'!') || node.text.find(u'\f') != std::u16string::npos ||
                    node.text == u"svg" || node.text == u"math")
                    break;
                const bool isVoid = IsVoidElement(node.text);
                const bool keep = isVoid || keptDepth < depthLimit;
                if (!isVoid) {
                    openByName[node.text].push_back(open.size());
                    open.push_back({node.text, keep});
                    if (keep) ++keptDepth;
                }
                if (!keep) break;
                html += u'<';
                html += node.text;
                // A later html or body tag adds its attributes to the first one's element, each
                // compared with all it has: those are left out.
                const bool merged = (node.text == u"html" || node.text == u"body") &&
                                    !rootsSeen.insert(node.text).second;
                const size_t count =
                    merged
                        ? 0
                        : std::min({node.attrNames.size(), node.attrValues.size(), attributeLimit});
                for (size_t k = 0; k < count; ++k)
                    WriteAttribute(node.attrNames[k], node.attrValues[k], html);
                html += u'>';
                break;
            }
            case HtmlNodeEndTag: {
                const auto found = openByName.find(std::u16string_view(node.text).substr(1));
                if (found != openByName.end() && !found->second.empty())
                    closeDownTo(found->second.back());
                break;
            }
            case HtmlNodeText:
                html += node.text;
                break;
            default:
                // Script and style bodies and comments hold nothing the searches read.
                break;
        }
    }
    return html;
}

std::u16string NormalizeForQuery(std::u16string_view page) {
    HtmlDocument document;
    document.Parse(page);
    for (HtmlNode& node : document.nodes) {
        if (node.type != HtmlNodeText) continue;  // raw bodies are not written
        // One blank where the tokenizer trimmed some, so that words parted only by markup and
        // blanks stay apart in the texts read back from the page.
        std::u16string text = node.blankBefore != 0 ? u" " : u"";
        text += EscapeText(DecodeHtmlEntities(node.text));
        if (node.blankAfter != 0) text += u' ';
        node.text = std::move(text);
    }
    return WriteForQuery(document.nodes, kMaxQueryNesting, kMaxQueryAttributes);
}

bool ParseResultPage(SearchJob& job, std::u16string_view page, std::u16string_view baseUrl) {
    job.results.Reset();
    job.nextPageHref.clear();

    HtmlQueryDocument document;
    if (!document.Parse(Utf16ToUtf8(NormalizeForQuery(page.substr(0, kMaxQueryPageUnits)))))
        return false;

    const PageSelectors& selectors = Selectors();
    const HtmlQuerySelection containers = document.Find(selectors.containers);
    Url base;
    base.Parse(baseUrl);
    std::unordered_set<std::u16string> seenLinks;
    for (size_t i = 0; i < containers.Count() && job.results.Count() < kMaxResultsPerPage; ++i) {
        KeyValueTable item;
        if (ReadResult(containers.At(i), base, seenLinks, item)) job.results.AppendTable(&item);
    }

    const HtmlQuerySelection paging = document.Find(selectors.paging);
    if (!containers.Empty() && !paging.Empty()) {
        // Only the last paging link is looked at.
        const HtmlQueryNode last = paging.At(paging.Count() - 1);
        if (last.Text().find(u"下一页") != std::u16string::npos)
            job.nextPageHref = last.Attribute("href");
    }
    return job.results.Count() > 0;
}

}  // namespace tolvane
