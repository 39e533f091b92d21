/*
 * The parser notes where tree items came from: code line starts go into a vector that is sorted
 * only when first searched, while blocks, attribute groups and attributes go into hash maps keyed
 * by tree node. The instrumenter then asks MayMark, OpenFrame and similar calls about those places
 * and records TextEdits, with added_ counting every unit they add so OverLimit can be checked.
 * Refuse keeps only the first reason given. ApplyEdits finally merges the edits into the copied
 * text in order of position.
 */
#include "plugins/crashpin/source_layout.h"

#include <algorithm>
#include <functional>

#include "util/number_text.h"

namespace tolvane::crashpin {

namespace {

constexpr std::u16string_view kCrLfEnd = u"\r\n";

// Blanks and TABs both count as indentation; CR and LF never do.
constexpr bool IsIndentUnit(char16_t c) { return c == u' ' || c == u'\t'; }

// Items are ordered by address: any fixed order serves for finding them again.
bool ItemBefore(const TaggedValue* a, const TaggedValue* b) {
    // std::less gives a total order even on unrelated pointers, which the built-in < does not
    // guarantee.
    return std::less<const TaggedValue*>()(a, b);
}

}  // namespace

SourceLayout::SourceLayout(std::u16string_view text) : text_(text), statements_(text) {}

void SourceLayout::NoteLine(const TaggedValue* item, size_t position) {
    // One item noted out of order clears the flag, so the first lookup sorts all the lines.
    linesSorted_ = linesSorted_ && (lines_.empty() || ItemBefore(lines_.back().first, item));
    lines_.emplace_back(item, position);
}

// Sorts at most once, then finds the item by binary search; npos when the item was never noted.
size_t SourceLayout::LinePosition(const TaggedValue* item) const {
    if (!linesSorted_) {
        std::sort(lines_.begin(), lines_.end(), [](const auto& a, const auto& b) {
            return ItemBefore(a.first, b.first);
        });
        linesSorted_ = true;
    }
    const auto found = std::lower_bound(
        lines_.begin(), lines_.end(), item,
        [](const std::pair<const TaggedValue*, size_t>& line, const TaggedValue* key) {
            return ItemBefore(line.first, key);
        });
    return found != lines_.end() && found->first == item ? found->second
                                                         : std::u16string_view::npos;
}

void SourceLayout::NoteBlock(const TaggedValue* marker, size_t open, size_t close) {
    // Noting the same marker again overwrites its earlier positions.
    blocks_[marker] = {open, close};
}

void SourceLayout::NoteGroup(const void* group, size_t insertAt, bool bracketed, bool closed) {
    groups_[group] = {insertAt, bracketed, closed};
}

void SourceLayout::NoteAttribute(const TaggedValue* item, size_t begin, size_t end) {
    attributes_[item] = {begin, end};
}

// Walks back over blanks and TABs, clamping the position to the text's size. It succeeds at the
// text's start or right after a CR LF; a lone CR or LF before the indentation gives npos. Example:
// in "a\r\n  b", position 5 walks back to 3, and units 1 and 2 are CR LF, so the result is 3.
size_t SourceLayout::BeginsLine(size_t position) const {
    size_t start = std::min(position, text_.size());
    while (start > 0 && IsIndentUnit(text_[start - 1]))
        --start;
    if (start == 0) return 0;
    if (start >= 2 && text_[start - 1] == u'\n' && text_[start - 2] == u'\r') return start;
    return std::u16string_view::npos;
}

std::u16string_view SourceLayout::IndentOf(size_t lineStart) const {
    size_t end = lineStart;
    while (end < text_.size() && IsIndentUnit(text_[end]))
        ++end;
    return text_.substr(lineStart, end - lineStart);
}

// Only the first refusal is kept. The line number is the count of LFs before the position, plus
// one, so a position anywhere on the second line gives "第 2 行".
void SourceLayout::Refuse(size_t position, std::u16string_view why) {
    if (!refusal_.empty()) return;
    const int64_t line =
        std::count(text_.begin(), text_.begin() + static_cast<ptrdiff_t>(position), u'\n') + 1;
    refusal_ = u"第 " + DecimalText(line) + u" 行" + std::u16string(why);
}

// False when the item was never noted, when code stands before it on its line, or when statements_
// says a statement, comment or text is still open at the line's start.
bool SourceLayout::MayMark(const TaggedValue* item) const {
    const size_t position = LinePosition(item);
    if (position == std::u16string_view::npos) return false;
    const size_t start = BeginsLine(position);
    return start != std::u16string_view::npos && statements_.At(start);
}

// Inserts at the line's start without removing anything, reusing that line's own indentation as a
// view of the text and ending the mark with CR LF. added_ counts all three parts. BeginsLine must
// not give npos here, which is why MayMark is a precondition.
void SourceLayout::MarkLine(const TaggedValue* item, std::u16string mark) {
    const size_t start = BeginsLine(LinePosition(item));
    const std::u16string_view indent = IndentOf(start);
    added_ += indent.size() + mark.size() + kCrLfEnd.size();
    edits_.push_back({start, 0, std::move(mark), indent, true});
}

std::u16string SourceLayout::InnerIndent(const Block& block) const {
    // The indentation of the block's first line when it is further in than its "{"; else one
    // step further in than the "{": a TAB where that line is indented with TABs, else four blanks.
    const std::u16string_view outer = IndentOf(BeginsLine(block.open));
    const size_t first = text_.find(kCrLfEnd, block.open) + kCrLfEnd.size();
    const std::u16string_view firstIndent = IndentOf(first);
    // The first line inside the block is used only if it lies before the "}", is indented further
    // than the "{" line, and is not blank or at the text's end. Example: with "{" unindented and a
    // first line "  如果", the inner indentation is two blanks.
    if (first < block.close && firstIndent.size() > outer.size() &&
        first + firstIndent.size() < text_.size() && text_[first + firstIndent.size()] != u'\r') {
        return std::u16string(firstIndent);
    }
    std::u16string inner(outer);
    // With outer indentation "  " and no usable first line, the result is those two blanks plus
    // four more.
    inner += outer.find(u'\t') != std::u16string_view::npos ? u"\t" : u"    ";
    return inner;
}

void SourceLayout::AddLines(size_t at, const Block& block, const FrameLines& lines) {
    const std::u16string inner = InnerIndent(block);
    const std::u16string_view outer = IndentOf(BeginsLine(block.open));
    // step is the part of the inner indentation beyond the outer one; each depth past 1 adds it
    // once more. Example: with outer "" and inner "  ", a depth-2 line gets four blanks.
    const std::u16string_view step =
        std::u16string_view(inner).substr(std::min(outer.size(), inner.size()));
    std::u16string text;
    for (const auto& [depth, line] : lines) {
        text += inner;
        for (int k = 1; k < depth; ++k)
            text += step.empty() ? std::u16string_view(u"    ") : step;
        text += line;
        text += kCrLfEnd;
    }
    added_ += text.size();
    // All the lines form one edit. lineEnd stays false because each line already carries its own
    // CR LF.
    edits_.push_back({at, 0, std::move(text)});
}

// The checks run in a fixed order: an unknown marker gives false without a refusal; then the "{"
// must begin its line and be followed only by indentation and CR LF; then a "}" must exist and
// begin its line; finally statements must be complete at both places. The head goes at the start
// of the line after the "{".
bool SourceLayout::OpenFrame(const TaggedValue* marker, const FrameLines& head) {
    const auto found = blocks_.find(marker);
    if (found == blocks_.end()) return false;
    const Block block = found->second;
    const size_t openLine = BeginsLine(block.open);
    if (openLine == std::u16string_view::npos) {
        Refuse(block.open, u"的 \"{\" 前面还有代码,它应单独占一行,没有处理");
        return false;
    }
    size_t after = block.open + 1;
    while (after < text_.size() && IsIndentUnit(text_[after]))
        ++after;
    if (!text_.substr(after).starts_with(kCrLfEnd)) {
        Refuse(block.open, u"的 \"{\" 后面还有代码,它应单独占一行,没有处理");
        return false;
    }
    after += kCrLfEnd.size();
    // close is npos when the block ran on to the end of the text.
    const size_t closeLine = block.close == std::u16string_view::npos
                                 ? std::u16string_view::npos
                                 : BeginsLine(block.close);
    if (closeLine == std::u16string_view::npos) {
        Refuse(block.open, u"开始的方法体没有单独占一行的 \"}\",没有处理");
        return false;
    }
    if (!statements_.At(after) || !statements_.At(closeLine)) {
        Refuse(block.open,
               u"开始的方法体的第一行或 \"}\" 处还有没有结束的语句、注释或文本,没有处理");
        return false;
    }
    AddLines(after, block, head);
    return true;
}

void SourceLayout::CloseFrame(const TaggedValue* marker, const FrameLines& tail) {
    const Block block = blocks_.at(marker);
    // at() throws for a marker that was never noted. The tail goes at the start of the "}" line,
    // so it is placed before the brace and its indentation.
    AddLines(BeginsLine(block.close), block, tail);
}

// An unknown group is ignored, and a group left open is refused. A declaration without a group
// gets " <" attributes ">" at the end of its line. Inside a group a blank is put first unless "<",
// a blank or a TAB stands before the insertion point: "<公开>" becomes "<公开 {A}>", but "<>" becomes
// "<{A}>".
void SourceLayout::AppendAttributes(const void* group, std::u16string_view attributes) {
    const auto found = groups_.find(group);
    if (found == groups_.end()) return;
    const Group spot = found->second;
    if (!spot.closed) {
        Refuse(spot.insertAt, u"的 \"<\" 没有对应的 \">\"(或其中的引号没有结束),没有处理");
        return;
    }
    std::u16string text;
    if (!spot.bracketed) {
        text = u" <";
    } else if (spot.insertAt > 0 && text_[spot.insertAt - 1] != u'<' &&
               !IsIndentUnit(text_[spot.insertAt - 1])) {
        text = u" ";
    }
    text += attributes;
    if (!spot.bracketed) text += u'>';
    added_ += text.size();
    edits_.push_back({spot.insertAt, 0, std::move(text)});
}

void SourceLayout::ReplaceAttribute(const TaggedValue* item, std::u16string_view text) {
    const auto found = attributes_.find(item);
    if (found == attributes_.end()) return;
    const Span span = found->second;
    // An attribute that already has the wanted text gives no edit.
    if (text_.substr(span.begin, span.end - span.begin) == text) return;
    // The whole new text is counted, not its difference from the replaced span.
    added_ += text.size();
    edits_.push_back({span.begin, span.end - span.begin, std::u16string(text)});
}

std::u16string ApplyEdits(std::u16string_view text, const std::vector<TextEdit>& edits) {
    // The edits in the order of their places, those at one place in the order they were made.
    std::vector<uint32_t> order(edits.size());
    // The reserve is an estimate: each edit adds its indentation, its text and two units for a
    // possible CR LF.
    size_t size = text.size();
    for (uint32_t k = 0; k < order.size(); ++k) {
        order[k] = k;
        size += edits[k].indent.size() + edits[k].text.size() + 2;
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        // Ties at one place are broken by index, so those edits keep the order in which they were
        // made.
        return edits[a].at != edits[b].at ? edits[a].at < edits[b].at : a < b;
    });
    std::u16string out;
    out.reserve(size);
    size_t copied = 0;
    for (uint32_t k : order) {
        const TextEdit& edit = edits[k];
        if (edit.at < copied) continue;  // overlaps an edit already made
        out.append(text.substr(copied, edit.at - copied));
        out += edit.indent;
        out += edit.text;
        if (edit.lineEnd) out += kCrLfEnd;
        // The removed units of the copied text are skipped, never copied.
        copied = edit.at + edit.removed;
    }
    // min keeps the substr start within the text if an edit's removal ran past its end.
    out.append(text.substr(std::min(copied, text.size())));
    return out;
}

}  // namespace tolvane::crashpin
