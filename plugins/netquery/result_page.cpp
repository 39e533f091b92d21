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

// Appends text with each "&", "<" and ">" (in a value: "&", '"' and "<") written as a reference.
void AppendEscaped(std::u16string_view text, std::u16string& escaped, bool inValue = false) {
    const char16_t third = inValue ? u'"' : u'>';
    while (!text.empty()) {
        const auto special = std::find_if(text.begin(), text.end(), [&](char16_t c) {
            return c == u'&' || c == u'<' || c == third;
        });
        const auto plain = static_cast<size_t>(special - text.begin());
        escaped.append(text.substr(0, plain));
        if (plain == text.size()) break;
        const char16_t c = text[plain];
        escaped += c == u'&' ? u"&amp;" : c == u'<' ? u"&lt;" : c == u'>' ? u"&gt;" : u"&quot;";
        text.remove_prefix(plain + 1);
    }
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
    std::u16string decoded;
    if (value.find(u'&') != std::u16string_view::npos) {
        decoded = DecodeHtmlEntities(value, CharRefContext::AttributeValue);
        value = decoded;
    }
    // '<' too: an HTML5 tokenizer reads the body of an iframe, xmp, noembed or noframes (and of
    // a style, title or textarea without its end tag) as text up to the element's end tag,
    // wherever it lies, and a value is safe from being read so.
    AppendEscaped(value, html, true);
    html += u'"';
}

}  // namespace

namespace {

bool IsOneOf(std::u16string_view name, std::initializer_list<std::u16string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsHeading(std::u16string_view name) {
    return name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6';
}

// The elements of HTML's "special" kind, at which the search for an li, dd or dt to close stops
// (except at address, div and p).
bool StopsListItemSearch(std::u16string_view name) {
    static const std::unordered_set<std::u16string_view> kSpecial = {
        u"applet",   u"area",     u"article",  u"aside",    u"base",     u"basefont", u"bgsound",
        u"blockquote", u"body",   u"br",       u"button",   u"caption",  u"center",   u"col",
        u"colgroup", u"dd",       u"details",  u"dir",      u"dl",       u"dt",       u"embed",
        u"fieldset", u"figcaption", u"figure", u"footer",   u"form",     u"frame",    u"frameset",
        u"h1",       u"h2",       u"h3",       u"h4",       u"h5",       u"h6",       u"head",
        u"header",   u"hgroup",   u"hr",       u"html",     u"iframe",   u"img",      u"input",
        u"keygen",   u"li",       u"link",     u"listing",  u"main",     u"marquee",  u"menu",
        u"meta",     u"nav",      u"noembed",  u"noframes", u"noscript", u"object",   u"ol",
        u"param",    u"plaintext", u"pre",     u"script",   u"search",   u"section",  u"select",
        u"source",   u"style",    u"summary",  u"table",    u"tbody",    u"td",       u"template",
        u"textarea", u"tfoot",    u"th",       u"thead",    u"title",    u"tr",       u"track",
        u"ul",       u"wbr",      u"xmp"};
    return kSpecial.contains(name);
}

// Start tags before which an HTML parser closes an open p (in button scope); a table, which does
// so only in a page with a doctype, is left to the query engine's parser.
bool ClosesParagraph(std::u16string_view name) {
    static const std::unordered_set<std::u16string_view> kClosers = {
        u"address", u"article", u"aside",  u"blockquote", u"center",  u"details", u"dialog",
        u"dir",     u"div",     u"dl",     u"fieldset",   u"figcaption", u"figure", u"footer",
        u"header",  u"hgroup",  u"main",   u"menu",       u"nav",     u"ol",      u"p",
        u"search",  u"section", u"summary", u"ul",        u"h1",      u"h2",      u"h3",
        u"h4",      u"h5",      u"h6",     u"pre",        u"listing", u"form",    u"plaintext",
        u"xmp",     u"hr",      u"li",     u"dd",         u"dt"};
    return kClosers.contains(name);
}

// How far down the open elements the searches for an element to close look: an HTML parser
// looks through all of them, which a page of many nested elements makes quadratic.
constexpr size_t kImpliedSearchDepth = 64;

}  // namespace

// The end tags an HTML parser implies before a start tag, for the elements whose end tags pages
// commonly leave out (li, dd, dt, p, option, table rows and cells, headings): without them each
// such element would nest in the one before, and a long list would pass the nesting limit.
void QueryHtmlWriter::CloseImplied(std::u16string_view name) {
    // The position in `open_` of the innermost element that `matches`, looking down from the
    // top no further than the first element that `stops`; npos when there is none.
    const auto anyOpen = [&](std::initializer_list<std::u16string_view> names) {
        for (const std::u16string_view open : names) {
            name_.assign(open);
            const auto found = openByName_.find(name_);
            if (found != openByName_.end() && !found->second.empty()) return true;
        }
        return false;
    };
    const auto find = [&](auto matches, auto stops) {
        for (size_t k = open_.size(), seen = 0; k > 0 && seen < kImpliedSearchDepth; --k, ++seen) {
            const std::u16string_view open = open_[k - 1].name;
            if (matches(open)) return k - 1;
            if (stops(open)) break;
        }
        return std::u16string_view::npos;
    };
    const auto closeFound = [&](size_t position) {
        if (position != std::u16string_view::npos) CloseDownTo(position);
    };
    const auto tableScope = [](std::u16string_view open) {
        return IsOneOf(open, {u"html", u"table", u"template"});
    };
    // Each search only when an element it looks for is open at all.
    if ((name == u"li" && anyOpen({u"li"})) || ((name == u"dd" || name == u"dt") && anyOpen({u"dd", u"dt"}))) {
        closeFound(find(
            [&](std::u16string_view open) {
                return name == u"li" ? open == u"li" : (open == u"dd" || open == u"dt");
            },
            [](std::u16string_view open) {
                return StopsListItemSearch(open) && !IsOneOf(open, {u"address", u"div", u"p"});
            }));
    } else if ((name == u"td" || name == u"th") && anyOpen({u"td", u"th"})) {
        closeFound(find([](std::u16string_view open) { return open == u"td" || open == u"th"; },
                        [&](std::u16string_view open) { return tableScope(open) || open == u"tr"; }));
    } else if (name == u"tr" && anyOpen({u"tr"})) {
        closeFound(find([](std::u16string_view open) { return open == u"tr"; }, tableScope));
    } else if (IsOneOf(name, {u"tbody", u"thead", u"tfoot"}) && anyOpen({u"tbody", u"thead", u"tfoot"})) {
        closeFound(find(
            [](std::u16string_view open) { return IsOneOf(open, {u"tbody", u"thead", u"tfoot"}); },
            tableScope));
    } else if (name == u"option" && !open_.empty() && open_.back().name == u"option") {
        CloseDownTo(open_.size() - 1);
    }
    if (ClosesParagraph(name) && anyOpen({u"p"})) {
        closeFound(find([](std::u16string_view open) { return open == u"p"; },
                        [](std::u16string_view open) {
                            return IsOneOf(open, {u"applet", u"caption", u"html", u"table", u"td",
                                                  u"th", u"marquee", u"object", u"template",
                                                  u"button"});
                        }));
    }
    if (IsHeading(name) && !open_.empty() && IsHeading(open_.back().name))
        CloseDownTo(open_.size() - 1);
}

QueryHtmlWriter::QueryHtmlWriter(int32_t depthLimit, size_t attributeLimit)
    : depthLimit_(depthLimit), attributeLimit_(attributeLimit) {}

void QueryHtmlWriter::CloseDownTo(size_t position) {
    while (open_.size() > position) {
        OpenElement& element = open_.back();
        openByName_[element.name].pop_back();
        if (element.kept) {
            --keptDepth_;
            html_ += u"</";
            html_ += element.name;
            html_ += u'>';
        }
        open_.pop_back();
    }
}

void QueryHtmlWriter::Add(const HtmlNode& node) {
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
            CloseImplied(node.text);
            const bool isVoid = IsVoidElement(node.text);
            const bool keep = isVoid || keptDepth_ < depthLimit_;
            if (!isVoid) {
                openByName_[node.text].push_back(open_.size());
                open_.push_back({node.text, keep});
                if (keep) ++keptDepth_;
            }
            if (!keep) break;
            html_ += u'<';
            html_ += node.text;
            // A later html or body tag adds its attributes to the first one's element, each
            // compared with all it has: those are left out.
            const bool merged = (node.text == u"html" || node.text == u"body") &&
                                !rootsSeen_.insert(node.text).second;
            const size_t count =
                merged ? 0
                       : std::min({node.attrNames.size(), node.attrValues.size(), attributeLimit_});
            for (size_t k = 0; k < count; ++k)
                WriteAttribute(node.attrNames[k], node.attrValues[k], html_);
            html_ += u'>';
            break;
        }
        case HtmlNodeEndTag: {
            name_.assign(std::u16string_view(node.text).substr(1));
            const auto found = openByName_.find(name_);
            if (found != openByName_.end() && !found->second.empty()) CloseDownTo(found->second.back());
            break;
        }
        case HtmlNodeText:
            html_ += node.text;
            break;
        default:
            // Script, style and other raw bodies and comments hold nothing the searches read.
            break;
    }
}

std::u16string QueryHtmlWriter::Take() {
    return std::move(html_);
}

std::u16string WriteForQuery(const std::vector<HtmlNode>& nodes, int32_t depthLimit,
                             size_t attributeLimit) {
    QueryHtmlWriter writer(depthLimit, attributeLimit);
    for (const HtmlNode& node : nodes) writer.Add(node);
    return writer.Take();
}

std::u16string NormalizeForQuery(std::u16string_view page) {
    QueryHtmlWriter writer(kMaxQueryNesting, kMaxQueryAttributes);
    std::u16string text;
    HtmlDocument::Tokenize(page, [&](HtmlNode& node) {
        if (node.type == HtmlNodeText) {
            // One blank where the tokenizer trimmed some, so that words parted only by markup
            // and blanks stay apart in the texts read back from the page.
            text.clear();
            if (node.blankBefore != 0) text += u' ';
            if (node.text.find(u'&') == std::u16string::npos) {
                AppendEscaped(node.text, text);
            } else {
                AppendEscaped(DecodeHtmlEntities(node.text), text);
            }
            if (node.blankAfter != 0) text += u' ';
            node.text.swap(text);
        }
        writer.Add(node);
    });
    return writer.Take();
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

    if (containers.Empty()) return false;
    const HtmlQuerySelection paging = document.Find(selectors.paging);
    if (!paging.Empty()) {
        // Only the last paging link is looked at.
        const HtmlQueryNode last = paging.At(paging.Count() - 1);
        if (last.Text().find(u"下一页") != std::u16string::npos)
            job.nextPageHref = last.Attribute("href");
    }
    return job.results.Count() > 0;
}

}  // namespace tolvane
