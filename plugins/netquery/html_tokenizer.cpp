// The tokenizer: one forward pass over the text; raw bodies, comments and declarations are
// searched for their ends.
#include <algorithm>
#include <climits>

#include "plugins/netquery/html_document.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

constexpr int32_t kPendingTextStart = 10240;  // units reserved for the pending text

bool IsAsciiLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// What ends a tag's name or an attribute to an HTML tokenizer: its white space (a carriage
// return reads as a line feed there).
bool IsTagSpace(char16_t c) {
    return c == u' ' || c == u'\n' || c == u'\t' || c == u'\f' || c == u'\r';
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

// Whether `text` holds at `at` the end tag "</name" of a raw body: the name in any letter case,
// followed by white space, "/" or ">".
bool IsEndTagAt(std::u16string_view text, size_t at, std::u16string_view name) {
    const size_t after = at + 2 + name.size();
    return after < text.size() && text[at] == u'<' && text[at + 1] == u'/' &&
           TextEquals(text.substr(at + 2, name.size()), name, false) &&
           (IsTagSpace(text[after]) || text[after] == u'/' || text[after] == u'>');
}

// The index of the first end tag of `name` at or after `from`; npos when there is none.
size_t FindEndTag(std::u16string_view text, size_t from, std::u16string_view name) {
    for (size_t at = text.find(u"</", from); at != std::u16string_view::npos;
         at = text.find(u"</", at + 1)) {
        if (IsEndTagAt(text, at, name)) return at;
    }
    return std::u16string_view::npos;
}

// Whether the letters at `at` spell "script" (any case), followed by white space, "/" or ">".
bool IsScriptWordAt(std::u16string_view text, size_t at) {
    constexpr std::u16string_view kScript = u"script";
    const size_t after = at + kScript.size();
    return after < text.size() && TextEquals(text.substr(at, kScript.size()), kScript, false) &&
           (IsTagSpace(text[after]) || text[after] == u'/' || text[after] == u'>');
}

// The index of the "</script" that ends a script body starting at `from`, as the script data
// states of an HTML tokenizer find it; npos when the body runs to the end of the text. Quotes
// mean nothing there. After "<!--" the body is escaped: "-->" returns to plain script data, and
// a "<script" opens a double-escaped part that only "</script" closes again (that one does not
// end the body), or "-->".
size_t FindScriptEnd(std::u16string_view text, size_t from) {
    enum { Data, Escaped, DoubleEscaped } state = Data;
    int dashes = 0;  // dashes just before, in an escaped state
    size_t i = from;
    while (i < text.size()) {
        if (state == Data) {
            i = text.find(u'<', i);
            if (i == std::u16string_view::npos) return i;
            if (IsEndTagAt(text, i, u"script")) return i;
            if (text.substr(i + 1, 3) == u"!--") {
                state = Escaped;
                dashes = 2;
                i += 4;
            } else {
                ++i;
            }
            continue;
        }
        const char16_t c = text[i];
        if (c == u'-') {
            ++dashes;
            ++i;
            continue;
        }
        if (c == u'>' && dashes >= 2) {
            state = Data;
        } else if (c == u'<') {
            if (state == Escaped && IsEndTagAt(text, i, u"script")) return i;
            if (state == Escaped && IsScriptWordAt(text, i + 1)) {
                state = DoubleEscaped;
                i += 8;  // "<script" and what ended the word
                dashes = 0;
                continue;
            }
            if (state == DoubleEscaped && i + 1 < text.size() && text[i + 1] == u'/' &&
                IsScriptWordAt(text, i + 2)) {
                state = Escaped;
                i += 9;
                dashes = 0;
                continue;
            }
        }
        dashes = 0;
        ++i;
    }
    return std::u16string_view::npos;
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
    // The earlier nodes go only at the end: the text may be one of their own.
    std::vector<HtmlNode> earlier;
    earlier.swap(nodes);
    Run(text);
    BuildTree();
    return true;
}

void HtmlDocument::Tokenize(std::u16string_view text, const std::function<void(HtmlNode&)>& sink) {
    if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX)) return;
    HtmlDocument document;
    document.sink_ = &sink;
    document.Run(text);
}

void HtmlDocument::Emit(HtmlNode& node) {
    if (sink_ != nullptr) {
        (*sink_)(node);
    } else {
        nodes.push_back(std::move(node));
    }
}

void HtmlDocument::Run(std::u16string_view text) {
    input_ = text;
    textLength = static_cast<int32_t>(text.size());
    lineNo = 1;
    pos = 0;
    std::u16string pending;
    pending.reserve(static_cast<size_t>(std::min(textLength, kPendingTextStart)));
    bool blankDropped = false;  // blanks were dropped since the last text node

    const auto flush = [&] {
        if (pending.empty()) return;
        AddTextNode(pending, blankDropped);
        pending.clear();
        blankDropped = false;
    };
    while (pos < textLength) {
        if (input_[static_cast<size_t>(pos)] != u'<') {
            // Text up to the next "<": leading blanks of a text are never kept, NUL units never.
            size_t stop = input_.find(u'<', static_cast<size_t>(pos));
            if (stop == std::u16string_view::npos) stop = input_.size();
            std::u16string_view run = input_.substr(static_cast<size_t>(pos), stop - static_cast<size_t>(pos));
            pos = static_cast<int32_t>(stop);
            lineNo += CountLineFeeds(run);
            if (pending.empty()) {
                const size_t first = std::find_if(run.begin(), run.end(), [](char16_t c) {
                    return !IsBlank(c) && c != u'\0';
                }) - run.begin();
                if (first > 0 && std::any_of(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(first), IsBlank))
                    blankDropped = true;
                run.remove_prefix(first);
            }
            if (run.find(u'\0') == std::u16string_view::npos) {
                pending.append(run);
            } else {
                for (const char16_t c : run)
                    if (c != u'\0') pending.push_back(c);
            }
            continue;
        }
        const char16_t c = Take();
        const char16_t next = pos < textLength ? input_[static_cast<size_t>(pos)] : u'\0';
        const char16_t second = pos + 1 < textLength ? input_[static_cast<size_t>(pos) + 1] : u'\0';
        if (IsAsciiLetter(next)) {
            flush();
            // Streamed, one node serves every start tag, so that its buffers are reused.
            HtmlNode fresh;
            HtmlNode& tag = sink_ != nullptr ? scratchTag_ : fresh;
            tag = MakeTagNode(ReadTagName(), std::move(tag));
            ReadAttributes(&tag);
            const std::u16string_view name = tag.text;
            RawKind kind = RawKind::None;
            if (name == u"script") {
                kind = RawKind::Script;
            } else if (name == u"style" || name == u"title" || name == u"textarea" ||
                       name == u"xmp" || name == u"iframe" || name == u"noembed" ||
                       name == u"noframes") {
                kind = RawKind::Body;
            } else if (name == u"plaintext") {
                kind = RawKind::Rest;
            }
            // The name outlives the node, which the sink may take.
            const std::u16string rawName = kind == RawKind::None ? std::u16string() : tag.text;
            Emit(tag);
            if (kind == RawKind::Script) {
                ReadScriptText();
            } else if (kind == RawKind::Body) {
                const HtmlNodeType type = rawName == u"style"                          ? HtmlNodeStyle
                                          : rawName == u"title" || rawName == u"textarea" ? HtmlNodeText
                                                                                          : HtmlNodeRawText;
                ReadRawText(rawName, type);
            } else if (kind == RawKind::Rest) {
                AddBody(input_.size(), HtmlNodeRawText);
            }
        } else if (next == u'/' && IsAsciiLetter(second)) {
            flush();
            ++pos;
            HtmlNode tag = MakeTagNode(u"/" + ReadTagName());
            ReadAttributes(nullptr);  // an end tag's attributes count for nothing
            Emit(tag);
        } else if (next == u'/' && second == u'>') {
            pos += 2;  // "</>" is nothing at all
        } else if (next == u'!' || next == u'?' || (next == u'/' && pos + 1 < textLength)) {
            flush();
            if (next != u'!' || !ParseHtmlComment()) ReadBogusComment(pos - 1);
        } else {
            pending.push_back(c);
        }
    }
    if (!pending.empty()) AddTextNode(pending, blankDropped);
    input_ = {};
}

std::u16string HtmlDocument::ReadTagName() {
    const size_t start = static_cast<size_t>(pos);
    while (pos < textLength) {
        const char16_t c = input_[static_cast<size_t>(pos)];
        if (IsTagSpace(c) || c == u'/' || c == u'>') break;
        ++pos;
    }
    std::u16string name(input_.substr(start, static_cast<size_t>(pos) - start));
    std::erase(name, u'\0');
    std::transform(name.begin(), name.end(), name.begin(), FoldAsciiCase);
    return name;
}

HtmlNode HtmlDocument::MakeTagNode(std::u16string name, HtmlNode node) const {
    // A lent node's attributes stay for ReadAttributes to overwrite in place.
    node.blankBefore = node.blankAfter = 0;
    node.parent = node.depth = 0;
    node.type = name.front() == u'/' ? HtmlNodeEndTag : HtmlNodeStartTag;
    node.isVoid = IsVoidElement(name) ? 1 : 0;
    node.end = -1;
    node.text = std::move(name);
    node.line = lineNo;
    return node;
}

void HtmlDocument::AddTagNode(std::u16string name) {
    HtmlNode node = MakeTagNode(std::move(name));
    Emit(node);
}

// The attributes of the tag just named, up to and including its ">", by the attribute states of
// an HTML tokenizer: a name ends at white space, "/", "=" or ">" (the first unit of a name may be
// "="), a value is quoted only when it begins with a quote, an unquoted one ends at white space
// or ">". A quoted value is stored with its quotes. They become `tag`'s unless it is null.
void HtmlDocument::ReadAttributes(HtmlNode* tag) {
    const bool keep = tag != nullptr;
    enum { BeforeName, Name, AfterName, BeforeValue, Quoted, Unquoted, AfterQuoted } state = BeforeName;
    std::u16string& name = attrName_;
    std::u16string& value = attrValue_;
    name.clear();
    value.clear();
    // The tag's lists are filled in place: a node that is reused keeps its strings' buffers.
    std::vector<std::u16string> unused;
    std::vector<std::u16string>& names = keep ? tag->attrNames : unused;
    std::vector<std::u16string>& values = keep ? tag->attrValues : unused;
    const size_t spareNames = names.capacity();
    names.resize(spareNames);
    values.resize(spareNames);
    size_t count = 0;
    const auto push = [&] {
        if (keep) {
            if (count < names.size()) {
                names[count].assign(name);
                values[count].assign(value);
            } else {
                names.push_back(name);
                values.push_back(value);
            }
            ++count;
        }
        name.clear();
        value.clear();
    };
    bool ended = false;
    while (pos < textLength && !ended) {
        const char16_t c = Take();
        if (c == u'\0') continue;
        switch (state) {
            case BeforeName:
            case AfterQuoted:
                if (IsTagSpace(c) || c == u'/') {
                    state = BeforeName;
                } else if (c == u'>') {
                    ended = true;
                } else {
                    name.push_back(c);  // also a "=" that no name came before
                    state = Name;
                }
                break;
            case Name:
                if (IsTagSpace(c)) {
                    state = AfterName;
                } else if (c == u'/' || c == u'>') {
                    push();
                    state = BeforeName;
                    ended = c == u'>';
                } else if (c == u'=') {
                    state = BeforeValue;
                } else {
                    name.push_back(c);
                }
                break;
            case AfterName:
                if (IsTagSpace(c)) break;
                if (c == u'=') {
                    state = BeforeValue;
                    break;
                }
                push();
                state = BeforeName;
                if (c == u'>') {
                    ended = true;
                } else if (c != u'/') {
                    name.push_back(c);
                    state = Name;
                }
                break;
            case BeforeValue:
                if (IsTagSpace(c)) break;
                if (c == u'>') {
                    push();
                    ended = true;
                    break;
                }
                value.push_back(c);
                state = c == u'"' || c == u'\'' ? Quoted : Unquoted;
                if (state == Quoted) {
                    // The quoted value at once, up to its closing quote or the end of the text.
                    const size_t close = input_.find(c, static_cast<size_t>(pos));
                    const size_t stop = close == std::u16string_view::npos ? input_.size() : close;
                    const std::u16string_view inside = input_.substr(static_cast<size_t>(pos), stop - static_cast<size_t>(pos));
                    lineNo += CountLineFeeds(inside);
                    if (inside.find(u'\0') == std::u16string_view::npos) {
                        value.append(inside);
                    } else {
                        for (const char16_t unit : inside)
                            if (unit != u'\0') value.push_back(unit);
                    }
                    pos = static_cast<int32_t>(stop);
                    if (close != std::u16string_view::npos) {
                        ++pos;
                        value.push_back(c);
                        push();
                        state = AfterQuoted;
                    }
                }
                break;
            case Quoted:
                value.push_back(c);
                if (c == value.front()) {
                    push();
                    state = AfterQuoted;
                }
                break;
            case Unquoted:
                if (IsTagSpace(c) || c == u'>') {
                    push();
                    state = BeforeName;
                    ended = c == u'>';
                } else {
                    value.push_back(c);
                }
                break;
        }
    }
    // Cut off by the end of the text: what was read stays, an open quoted value is closed.
    if (!name.empty()) {
        if (state == Quoted) value.push_back(value.front());
        push();
    }
    if (keep) {
        names.resize(count);
        values.resize(count);
    }
}

// The body from `pos` up to `end` (the end of the text when past it) as a node of `type`, unless
// it is empty; `pos` moves to `end`.
void HtmlDocument::AddBody(size_t end, HtmlNodeType type) {
    end = std::min(end, input_.size());
    const std::u16string_view body = input_.substr(static_cast<size_t>(pos), end - static_cast<size_t>(pos));
    pos = static_cast<int32_t>(end);
    const int32_t lineFeeds = CountLineFeeds(body);
    // A script body carries the line it ends on, the others the line they start on.
    if (!body.empty()) {
        HtmlNode node;
        node.type = type;
        node.text.assign(body);
        node.line = type == HtmlNodeScript ? lineNo + lineFeeds : lineNo;
        Emit(node);
    }
    lineNo += lineFeeds;
}

// A body that only its own end tag ends (style, title, textarea and the like): up to "</name"
// followed by white space, "/" or ">", or to the end of the text; then the end tag, its
// attributes read and dropped.
void HtmlDocument::ReadRawText(std::u16string_view name, HtmlNodeType bodyType) {
    const size_t found = FindEndTag(input_, static_cast<size_t>(pos), name);
    AddBody(found, bodyType);
    AddTagNode(u"/" + std::u16string(name));
    if (found == std::u16string_view::npos) return;
    pos += static_cast<int32_t>(name.size()) + 2;
    ReadAttributes(nullptr);
}

void HtmlDocument::ReadScriptText() {
    const size_t found = FindScriptEnd(input_, static_cast<size_t>(pos));
    AddBody(found, HtmlNodeScript);
    AddTagNode(u"/script");
    if (found == std::u16string_view::npos) return;
    pos += 8;  // "</script"
    ReadAttributes(nullptr);
}

// "<?...", "<!..." that is no comment and "</" followed by neither a letter nor ">": a comment
// up to the first ">" (or the end of the text). "<!doctype" is kept as a start tag of that name.
void HtmlDocument::ReadBogusComment(int32_t start) {
    const size_t close = input_.find(u'>', static_cast<size_t>(start));
    const size_t stop = close == std::u16string_view::npos ? input_.size() : close + 1;
    const std::u16string_view comment = input_.substr(static_cast<size_t>(start), stop - static_cast<size_t>(start));
    pos = static_cast<int32_t>(stop);
    if (TextEquals(comment.substr(0, 9), u"<!doctype", false)) {
        AddTagNode(u"!doctype");
    } else {
        HtmlNode node;
        node.type = HtmlNodeComment;
        node.text.assign(comment);
        node.line = lineNo;
        Emit(node);
    }
    lineNo += CountLineFeeds(comment);
}

// "<!--" at `pos` - 1: a comment up to its first "-->" or "--!>", or ended at once by ">" or
// "->" right after "<!--", as an HTML tokenizer reads it; to the end of the text when unclosed.
bool HtmlDocument::ParseHtmlComment() {
    const auto at = static_cast<size_t>(pos);
    if (!(pos + 2 < textLength && input_.substr(at, 3) == u"!--")) return false;
    size_t stop = input_.size();
    if (input_.substr(at + 3, 1) == u">") {
        stop = at + 4;
    } else if (input_.substr(at + 3, 2) == u"->") {
        stop = at + 5;
    } else {
        for (size_t dashes = input_.find(u"--", at + 3); dashes != std::u16string_view::npos;
             dashes = input_.find(u"--", dashes + 1)) {
            if (input_.substr(dashes + 2, 1) == u">") {
                stop = dashes + 3;
                break;
            }
            if (input_.substr(dashes + 2, 2) == u"!>") {
                stop = dashes + 4;
                break;
            }
        }
    }
    const std::u16string_view comment = input_.substr(at - 1, stop - (at - 1));
    pos = static_cast<int32_t>(stop);
    HtmlNode node;
    node.type = HtmlNodeComment;
    node.text.assign(comment);
    node.line = lineNo;
    Emit(node);
    lineNo += CountLineFeeds(comment);
    return true;
}

void HtmlDocument::AddTextNode(std::u16string_view pending, bool blankBefore) {
    const std::u16string_view text = TrimBlanks(pending);
    if (text.empty()) return;
    HtmlNode fresh;
    HtmlNode& node = sink_ != nullptr ? scratchText_ : fresh;
    node.type = HtmlNodeText;
    node.text.assign(text);
    node.blankBefore = blankBefore ? 1 : 0;
    node.blankAfter = IsBlank(pending.back()) ? 1 : 0;
    node.line = lineNo;
    Emit(node);
}

}  // namespace tolvane
