#include "plugins/crashpin/source_parser.h"

#include <string>

namespace tolvane::crashpin {

namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';

constexpr bool IsWhitespace(char16_t c) {
    return c == u' ' || c == kCr || c == kLf;
}

bool HasNonBlank(std::u16string_view word) {
    return word.find_first_not_of(u' ') != std::u16string_view::npos;
}

// Double quotes open and close text literals; a backslash escapes the unit after it, and a
// doubled backslash escapes nothing.
class QuoteState {
  public:
    // Feeds one unit; returns true when it was a quote that opened or closed a literal.
    bool Feed(char16_t c) {
        if (escaped_) {
            escaped_ = false;
            return false;
        }
        if (c == u'\\') {
            escaped_ = true;
            return false;
        }
        if (c == u'"') {
            inside_ = !inside_;
            return true;
        }
        return false;
    }
    bool inside() const { return inside_; }

  private:
    bool inside_ = false;
    bool escaped_ = false;
};

class Parser {
  public:
    Parser(std::u16string_view text, SourceLayout* layout)
        : text_(text.substr(0, text.find(u'\0'))), layout_(layout) {}

    bool ParseTopLevel(CodeTree& root) {
        while (!AtEnd()) {
            const char16_t c = Current();
            if (c == kCr && Peek(1) == kLf) {
                root.AppendText(u"");
                pos_ += 2;
            } else if (c == u' ') {
                ++pos_;
            } else if (c == u'<' && GroupClosesOnItsLine()) {
                KeyValueList group = root.AppendList();
                ParseAttributes(group);
            } else if (StartsWith(u"包 ")) {
                ParseDeclaration(root);
            } else if (StartsWith(u"类 ")) {
                KeyValueList group = root.AppendList().AppendList().AppendList();
                ParseDeclaration(group);
                KeyValueList block = group.AppendList();
                block.AppendBool(true);
                if (!ParseMemberBlock(block, 1)) return false;
            } else if (StartsWith(u"方法 ")) {
                KeyValueList group = root.AppendList().AppendList().AppendList();
                ParseDeclaration(group);
                ParseParameters(group);
                if (!ParseMemberBlock(group, 1)) return false;
            } else if (StartsWith(u"常量 ") || StartsWith(u"变量 ")) {
                ParseDeclaration(root);
            } else {
                // Braces at the start of top-level lines are code lines, paired here only to
                // tell whether the text is balanced.
                if (c == u'{') ++topLevelOpen_;
                if (c == u'}') {
                    if (topLevelOpen_ > 0) {
                        --topLevelOpen_;
                    } else {
                        ++braces_.strayClosings;
                    }
                }
                ParseCodeLine(root, false);
            }
        }
        braces_.unclosedBlocks += topLevelOpen_;
        return true;
    }

    const BraceReport& braces() const { return braces_; }

  private:
    bool AtEnd() const { return pos_ >= text_.size(); }
    char16_t Current() const { return Peek(0); }
    char16_t Peek(size_t ahead) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : u'\0';
    }
    bool StartsWith(std::u16string_view word) const { return text_.substr(pos_).starts_with(word); }
    bool AtLineEnd() const { return Current() == kCr && Peek(1) == kLf; }

    // Whether a ">" follows on the current line. The line's end and its last ">" are found once
    // per line, so a line of many groups is still read in one pass.
    bool GroupClosesOnItsLine() {
        if (pos_ >= lineEnd_) {
            lineEnd_ = text_.find(u"\r\n", pos_);
            if (lineEnd_ == std::u16string_view::npos) lineEnd_ = text_.size();
            const size_t lineStart = pos_;
            lastClose_ = text_.substr(lineStart, lineEnd_ - lineStart).rfind(u'>');
            if (lastClose_ != std::u16string_view::npos) lastClose_ += lineStart;
        }
        return lastClose_ != std::u16string_view::npos && lastClose_ > pos_;
    }

    const TaggedValue* LastItem(const KeyValueList& list) const {
        return list.GetValue(static_cast<int32_t>(list.Count()) - 1);
    }
    void SkipWhitespace() {
        while (!AtEnd() && IsWhitespace(Current()))
            ++pos_;
    }

    // One declaration line: its words split at blanks outside quotes, then its attribute group.
    void ParseDeclaration(KeyValueList& list) {
        KeyValueList declaration = list.AppendList();
        std::u16string word;
        QuoteState quotes;
        char16_t previous = u'\0';
        while (!AtEnd()) {
            const char16_t c = Current();
            const bool quote = quotes.Feed(c);
            if (!quote && !quotes.inside()) {
                if (c == kLf && previous == kCr) {
                    if (!word.empty()) {
                        word.pop_back();
                        declaration.AppendText(word);
                    }
                    KeyValueList group = declaration.AppendList();
                    if (layout_) layout_->NoteGroup(group.root(), pos_ - 1, false, true);
                    ++pos_;
                    return;
                }
                if (c == u' ' && !word.empty()) {
                    declaration.AppendText(word);
                    word.clear();
                    previous = c;
                    ++pos_;
                    continue;
                }
                if (c == u'<') {
                    // A name glued to its group is still a word of the line.
                    if (HasNonBlank(word)) declaration.AppendText(word);
                    KeyValueList group = declaration.AppendList();
                    ParseAttributes(group);
                    if (AtLineEnd()) pos_ += 2;
                    return;
                }
            }
            word += c;
            previous = c;
            ++pos_;
        }
        // A last line without CR LF ends like any other.
        size_t lineEnd = pos_;
        if (!word.empty() && word.back() == kCr) {
            word.pop_back();
            --lineEnd;
        }
        if (!word.empty()) declaration.AppendText(word);
        KeyValueList group = declaration.AppendList();
        if (layout_) layout_->NoteGroup(group.root(), lineEnd, false, !quotes.inside());
    }

    // The attributes of the group at "<", up to its ">". Whitespace around "=" is written as one
    // blank on each side; other whitespace outside quotes separates attributes.
    void ParseAttributes(KeyValueList& group) {
        const size_t open = pos_;
        ++pos_;  // "<"
        std::u16string word;
        size_t wordBegin = pos_;
        size_t wordEnd = pos_;
        const auto appendWord = [&] {
            group.AppendText(word);
            if (layout_) layout_->NoteAttribute(LastItem(group), wordBegin, wordEnd);
        };
        QuoteState quotes;
        while (!AtEnd()) {
            const char16_t c = Current();
            const bool quote = quotes.Feed(c);
            if (!quote && !quotes.inside()) {
                if (c == u'>') {
                    // Closes the group also right after "<" or after a blank, so a stray
                    // blank never lets the group run on into the following lines.
                    if (!word.empty()) appendWord();
                    if (layout_) layout_->NoteGroup(group.root(), pos_, true, true);
                    ++pos_;
                    return;
                }
                if (IsWhitespace(c) && !word.empty()) {
                    SkipWhitespace();
                    if (Current() == u'=') {
                        word += u" = ";
                        ++pos_;
                        SkipWhitespace();
                    } else {
                        appendWord();
                        word.clear();
                    }
                    quotes = QuoteState();
                    continue;
                }
            }
            if (word.empty()) wordBegin = pos_;
            word += c;
            ++pos_;
            wordEnd = pos_;
        }
        if (!word.empty()) appendWord();
        if (layout_) layout_->NoteGroup(group.root(), open, true, false);
    }

    // Consecutive parameter lines after a method line.
    void ParseParameters(KeyValueList& list) {
        SkipWhitespace();
        while (!AtEnd() && StartsWith(u"参数 ")) {
            ParseDeclaration(list);
            SkipWhitespace();
        }
    }

    // One "{" ... "}" block into `list` (a CodeBlock or a TopMethodGroup). Nothing happens when
    // the next non-whitespace character is not "{". False when the nesting is too deep.
    bool ParseMemberBlock(KeyValueList& list, int depth) {
        SkipWhitespace();
        if (Current() != u'{') return true;
        if (depth > kMaxBlockDepth) return false;
        const TaggedValue* marker = list.GetValue(0);
        if (TaggedValue::Tag(marker) != kTagBool || !TaggedValue::Int32Of(marker)) {
            list.AppendBool(true);
            marker = LastItem(list);
        }
        const size_t open = pos_;
        ++pos_;
        KeyValueList target = list;
        while (true) {
            SkipWhitespace();
            if (AtEnd()) {  // a block without "}" runs to the end of the text
                ++braces_.unclosedBlocks;
                if (layout_) layout_->NoteBlock(marker, open, std::u16string_view::npos);
                return true;
            }
            const char16_t c = Current();
            if (c == u'{') {
                KeyValueList nested = target.AppendList();
                nested.AppendBool(true);
                if (!ParseMemberBlock(nested, depth + 1)) return false;
            } else if (c == u'}') {
                if (layout_) layout_->NoteBlock(marker, open, pos_);
                ++pos_;
                if (Current() == kCr) ++pos_;
                if (Current() == kLf) ++pos_;
                return true;
            } else if (StartsWith(u"方法 ")) {
                target = list;
                KeyValueList group = list.AppendList();
                ParseDeclaration(group);
                target = group;
            } else if (StartsWith(u"常量 ") || StartsWith(u"变量 ") || StartsWith(u"参数 ")) {
                ParseDeclaration(target);
            } else {
                ParseCodeLine(target, true);
            }
        }
    }

    // One code line up to its CR LF. Quotes are not tracked, so a CR LF always ends the line: a
    // text literal left open never makes the search run past its own line, and the whole text
    // is read in one pass whatever its quotes.
    // `inBlock`: the line stands in a block, where it may get a mark (noted in the layout).
    void ParseCodeLine(KeyValueList& list, bool inBlock) {
        const size_t start = pos_;
        const size_t end = text_.find(u"\r\n", start);
        std::u16string_view line = text_.substr(start);
        if (end == std::u16string_view::npos) {
            pos_ = text_.size();
            if (line.ends_with(kCr)) line.remove_suffix(1);
        } else {
            line = line.substr(0, end - start);
            pos_ = end + 2;
        }
        list.AppendText(line);
        if (layout_ && inBlock) layout_->NoteLine(LastItem(list), start);
    }

    std::u16string_view text_;
    SourceLayout* layout_;
    size_t pos_ = 0;
    size_t lineEnd_ = 0;  // the current top-level line's end and last ">" (GroupClosesOnItsLine)
    size_t lastClose_ = std::u16string_view::npos;
    int32_t topLevelOpen_ = 0;
    BraceReport braces_;
};

}  // namespace

bool ParseSourceText(std::u16string_view text, CodeTree& tree, BraceReport* braces,
                     SourceLayout* layout) {
    Parser parser(text, layout);
    const bool read = parser.ParseTopLevel(tree);
    if (braces) *braces = parser.braces();
    return read;
}

}  // namespace tolvane::crashpin
