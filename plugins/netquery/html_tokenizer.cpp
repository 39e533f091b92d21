// The tokenizer: one forward pass over the text; only raw-text bodies and comments search ahead.
#include <algorithm>
#include <climits>

#include "plugins/netquery/html_document.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

constexpr int32_t kPendingTextStart = 10240;  // units reserved for the pending text
constexpr std::u16string_view kRawTextNames[] = {u"style", u"title", u"textarea"};
constexpr std::u16string_view kScriptEnd = u"</script>";

bool IsAsciiLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

int32_t CountLineFeeds(std::u16string_view text) {
    return static_cast<int32_t>(std::count(text.begin(), text.end(), u'\n'));
}

// The index of the first "</name>" at or after `from`, ASCII letters compared without case.
size_t FindEndTag(std::u16string_view text, size_t from, std::u16string_view name) {
    for (size_t at = text.find(u"</", from); at != std::u16string_view::npos;
         at = text.find(u"</", at + 1)) {
        const size_t close = at + 2 + name.size();
        if (close < text.size() && text[close] == u'>' &&
            TextEquals(text.substr(at + 2, name.size()), name, false)) {
            return at;
        }
    }
    return std::u16string_view::npos;
}

bool EndsWithIgnoreCase(std::u16string_view text, std::u16string_view word) {
    return text.size() >= word.size() &&
           TextEquals(text.substr(text.size() - word.size()), word, false);
}

}  // namespace

bool IsVoidElement(std::u16string_view name) {
    static constexpr std::u16string_view kVoid[] = {
        u"meta", u"base",  u"br",   u"hr",   u"img",   u"input",  u"col",
        u"frame", u"link", u"area", u"param", u"embed", u"keygen", u"source"};
    return std::find(std::begin(kVoid), std::end(kVoid), name) != std::end(kVoid);
}

std::u16string HtmlDocument::GetNodeText(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= nodes.size()) return {};
    return nodes[static_cast<size_t>(index)].text;
}

char16_t HtmlDocument::Take() {
    const char16_t c = input_[static_cast<size_t>(pos++)];
    if (c == u'\n') ++lineNo;
    return c;
}

bool HtmlDocument::Parse(std::u16string_view text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX)) return false;
    input_ = text;
    textLength = static_cast<int32_t>(text.size());
    // The earlier nodes go only at the end: the text may be one of their own.
    std::vector<HtmlNode> earlier;
    earlier.swap(nodes);
    lineNo = 1;
    pos = 0;
    std::fill(std::begin(rawTextMissFrom_), std::end(rawTextMissFrom_), INT32_MAX);
    std::u16string pending;
    pending.reserve(static_cast<size_t>(std::min(textLength, kPendingTextStart)));
    bool blankDropped = false;  // blanks were dropped since the last text node

    while (pos < textLength) {
        const char16_t c = Take();
        if (c == u'<') {
            const char16_t next = pos < textLength ? input_[static_cast<size_t>(pos)] : u'\0';
            if (next == u'!' || next == u'/' || IsAsciiLetter(next)) {
                if (!pending.empty()) {
                    AddTextNode(pending, blankDropped);
                    pending.clear();
                    blankDropped = false;
                }
                if (ParseHtmlComment()) continue;
                bool blankFollows = false;
                const std::u16string name = ReadTagName(blankFollows);
                AddTagNode(name);
                if (blankFollows && name.front() == u'/') {
                    SkipEndTagRest();  // "</div >", "</p class=x>": nothing after the name counts
                } else if (blankFollows) {
                    ReadAttributes();
                }
                if (name == kRawTextNames[0] || name == kRawTextNames[1] ||
                    name == kRawTextNames[2]) {
                    ReadRawText(name);
                } else if (name == u"script") {
                    ReadScriptText();
                }
                continue;
            }
            pending.push_back(c);
            continue;
        }
        // Leading blanks of a text are never kept; NUL units never are.
        if (c == u'\0') continue;
        if (pending.empty() && IsBlank(c)) {
            blankDropped = true;
            continue;
        }
        pending.push_back(c);
    }
    if (!pending.empty()) AddTextNode(pending, blankDropped);
    input_ = {};
    BuildTree();
    return true;
}

std::u16string HtmlDocument::ReadTagName(bool& blankFollows) {
    std::u16string name;
    blankFollows = false;
    while (pos < textLength) {
        const char16_t c = Take();
        if (IsBlank(c)) {
            blankFollows = true;
            break;
        }
        if (c == u'>') break;
        if (c == u'/' && !name.empty()) {
            // "<br/>": the unit after the slash (normally ">") goes unread. At the end of the
            // text there is none, and the cursor stays at the end.
            if (pos < textLength) ++pos;
            break;
        }
        name.push_back(c);
    }
    std::transform(name.begin(), name.end(), name.begin(), FoldAsciiCase);
    return name;
}

void HtmlDocument::AddTagNode(std::u16string name) {
    if (name.empty()) return;
    HtmlNode node;
    node.type = name.front() == u'/' ? HtmlNodeEndTag : HtmlNodeStartTag;
    node.isVoid = IsVoidElement(name) ? 1 : 0;
    node.end = -1;
    node.text = std::move(name);
    node.line = lineNo;
    nodes.push_back(std::move(node));
}

void HtmlDocument::SkipEndTagRest() {
    while (pos < textLength && Take() != u'>') {
    }
}

void HtmlDocument::ReadAttributes() {
    if (nodes.empty() || nodes.back().type != HtmlNodeStartTag) return;
    std::u16string name;
    std::u16string value;
    bool valueMode = false;
    std::vector<std::u16string> names;
    std::vector<std::u16string> values;
    const auto push = [&] {
        names.push_back(std::move(name));
        values.push_back(std::move(value));
        name.clear();
        value.clear();
        valueMode = false;
    };
    const auto isQuote = [](char16_t c) { return c == u'"' || c == u'\''; };

    while (pos < textLength) {
        const char16_t c = Take();
        if (!valueMode) {
            if (c == u'=' && !name.empty()) {
                valueMode = true;
            } else if (c == u'>') {
                break;
            } else if (name.empty() && IsBlank(c)) {
                // blanks before a name
            } else if (!name.empty() && (c == u' ' || c == u'\t')) {
                if (pos < textLength && input_[static_cast<size_t>(pos)] == u'=') {
                    ++pos;
                    valueMode = true;
                } else {
                    push();
                }
            } else if (c != u'\0') {
                // Quotes, a "=" before any name unit, and a CR or LF after a name all end up here.
                name.push_back(c);
            }
            continue;
        }
        if (value.empty() && IsBlank(c)) continue;
        if (c != u'\0') value.push_back(c);
        if (!value.empty() && isQuote(value.front())) {
            // Blanks and ">" belong to a quoted value; there is no escape.
            if (c == value.front() && value.size() >= 2) push();
            continue;
        }
        if (c == u' ' || c == u'\t') {
            value.pop_back();
            push();
        } else if (c == u'>') {
            value.pop_back();
            if (!value.empty() && value.back() == u'/') value.pop_back();  // <a href=x/>
            push();
            break;
        }
    }
    // The tag ended, or the text did. A quoted value still open (only the end of the text leaves
    // one so) is closed with its own quote; the lone "/" of "<br />" is no attribute.
    if (!name.empty() && name != u"/") {
        if (!value.empty() && isQuote(value.front())) value.push_back(value.front());
        push();
    }
    if (!names.empty()) {
        nodes.back().attrNames = std::move(names);
        nodes.back().attrValues = std::move(values);
    }
}

void HtmlDocument::ReadRawText(std::u16string_view name) {
    const size_t kind = static_cast<size_t>(
        std::find(std::begin(kRawTextNames), std::end(kRawTextNames), name) -
        std::begin(kRawTextNames));
    // A page of many such elements without end tags must not be searched to its end each time.
    if (pos >= rawTextMissFrom_[kind]) return;
    const size_t found = FindEndTag(input_, static_cast<size_t>(pos), name);
    if (found == std::u16string_view::npos) {
        rawTextMissFrom_[kind] = pos;
        return;  // the content is read as ordinary markup
    }
    const std::u16string_view body = input_.substr(static_cast<size_t>(pos),
                                                   found - static_cast<size_t>(pos));
    pos = static_cast<int32_t>(found + name.size() + 3);
    if (!body.empty()) {
        HtmlNode node;
        node.type = name == u"style" ? HtmlNodeStyle : HtmlNodeText;
        node.text.assign(body);
        node.line = lineNo;
        nodes.push_back(std::move(node));
    }
    AddTagNode(u"/" + std::u16string(name));
    lineNo += CountLineFeeds(body);
}

void HtmlDocument::ReadScriptText() {
    std::u16string body;
    char16_t openQuote = 0;
    bool quoted = false;
    char16_t previous = 0;
    bool hasPrevious = false;
    while (pos < textLength) {
        const char16_t c = Take();
        if (c == u'"' || c == u'\'') {
            if (!quoted) {
                openQuote = c;
                quoted = true;
            } else if (c == openQuote && !(hasPrevious && previous == u'\\')) {
                quoted = false;
            }
        }
        if (c != u'\0') body.push_back(c);
        if (c == u'\\' && hasPrevious && previous == u'\\') {
            hasPrevious = false;  // an escaped backslash escapes nothing after it
            continue;
        }
        if (!quoted && c == u'>' && EndsWithIgnoreCase(body, kScriptEnd)) {
            body.resize(body.size() - kScriptEnd.size());
            break;
        }
        previous = c;
        hasPrevious = true;
    }
    if (!body.empty()) {
        HtmlNode node;
        node.type = HtmlNodeScript;
        node.text = std::move(body);
        node.line = lineNo;
        nodes.push_back(std::move(node));
    }
    AddTagNode(u"/script");
}

bool HtmlDocument::ParseHtmlComment() {
    const auto at = static_cast<size_t>(pos);
    if (!(pos + 2 < textLength && input_.substr(at, 3) == u"!--")) return false;
    const size_t close = input_.find(u"-->", at + 3);  // "<!-->" is not closed by its own dashes
    const size_t stop = close == std::u16string_view::npos ? input_.size() : close + 3;
    const std::u16string_view comment = input_.substr(at - 1, stop - (at - 1));
    pos = static_cast<int32_t>(stop);
    HtmlNode node;
    node.type = HtmlNodeComment;
    node.text.assign(comment);
    node.line = lineNo;
    nodes.push_back(std::move(node));
    lineNo += CountLineFeeds(comment);
    return true;
}

void HtmlDocument::AddTextNode(std::u16string_view pending, bool blankBefore) {
    const std::u16string_view text = TrimBlanks(pending);
    if (text.empty()) return;
    HtmlNode node;
    node.type = HtmlNodeText;
    node.text.assign(text);
    node.blankBefore = blankBefore ? 1 : 0;
    node.blankAfter = IsBlank(pending.back()) ? 1 : 0;
    node.line = lineNo;
    nodes.push_back(std::move(node));
}

}  // namespace tolvane
