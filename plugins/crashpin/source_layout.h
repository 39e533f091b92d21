// Where the parts of a parsed text stand in that text, and the edits that put marks into it.
//
// The parser can note, for the items it builds, where they came from; the instrumenter then notes
// each line it adds as an edit of the copied text, and ApplyEdits writes the copied text with
// those lines put in. Every unit of the copied text is kept, in its place: with the added lines
// taken out again the result is the copied text, byte for byte (the one change is a method's own
// flow-check attribute, which is set to 真).
//
// Not thread-safe: one parse and one instrumenting run use a layout at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plugins/crashpin/statement_starts.h"
#include "util/key_value_document.h"

namespace tolvane::crashpin {

// One change of the copied text: `removed` units from `at` replaced by `indent` (a view of the
// copied text), `text` and, with `lineEnd`, a CR LF.
struct TextEdit {
    size_t at = 0;
    size_t removed = 0;
    std::u16string text;
    std::u16string_view indent = {};
    bool lineEnd = false;
};

class SourceLayout {
  public:
    // `text` is the parser's text (CR LF lines); it must outlive the layout.
    explicit SourceLayout(std::u16string_view text);
    SourceLayout(const SourceLayout&) = delete;
    SourceLayout& operator=(const SourceLayout&) = delete;

    // --- Noted by the parser ---

    // A code line item of a block that starts at `position`.
    void NoteLine(const TaggedValue* item, size_t position);
    // The block whose BlockMarker is `marker`: its "{" at `open` and its "}" at `close` (npos
    // when the text ends before it).
    void NoteBlock(const TaggedValue* marker, size_t open, size_t close);
    // An attribute group (a CodeAttributeList's node): where a further attribute goes (the ">"
    // of the group, or the end of a declaration line without one; the "<" of a group the text
    // ends in), whether the text has "<" ... ">" there, and whether the group closes before the
    // text ends.
    void NoteGroup(const void* group, size_t insertAt, bool bracketed, bool closed);
    // One attribute item and the units it was read from.
    void NoteAttribute(const TaggedValue* item, size_t begin, size_t end);

    // --- Asked and noted by the instrumenter ---

    // Whether a mark line may stand before the code line `item`: the line begins there and a
    // statement begins with it (statement_starts.h).
    bool MayMark(const TaggedValue* item) const;
    // Adds the mark line `mark` before the code line `item` (MayMark must hold).
    void MarkLine(const TaggedValue* item, std::u16string mark);
    // Lines of a frame, each with its depth below the block's own "{" (1: one indentation step
    // further in).
    using FrameLines = std::vector<std::pair<int, std::u16string>>;
    // Puts `head` after the "{" line of the block of `marker`. False, with a refusal noted, when
    // its braces do not stand on lines of their own or a statement continues across them.
    bool OpenFrame(const TaggedValue* marker, const FrameLines& head);
    // Puts `tail` before the "}" line of that block (OpenFrame must have held).
    void CloseFrame(const TaggedValue* marker, const FrameLines& tail);
    // Adds attributes at the end of `group`, or sets the attribute `item` to `text`.
    void AppendAttributes(const void* group, std::u16string_view attributes);
    void ReplaceAttribute(const TaggedValue* item, std::u16string_view text);

    // Sets the most units the edits may add; once they add more, OverLimit holds (the run may
    // stop: the result would be refused).
    void LimitAddedUnits(size_t limit) { limit_ = limit; }
    bool OverLimit() const { return added_ > limit_; }

    // Empty when every edit could be made; otherwise why the text cannot be marked in place.
    const std::u16string& refusal() const { return refusal_; }
    const std::vector<TextEdit>& edits() const { return edits_; }
    const StatementStarts& statements() const { return statements_; }

  private:
    struct Block {
        size_t open, close;
    };
    struct Group {
        size_t insertAt;
        bool bracketed, closed;
    };
    struct Span {
        size_t begin, end;
    };

    // The start of the line holding `position` when only blanks stand before it there; npos
    // otherwise.
    size_t BeginsLine(size_t position) const;
    std::u16string_view IndentOf(size_t lineStart) const;
    std::u16string InnerIndent(const Block& block) const;
    void AddLines(size_t at, const Block& block, const FrameLines& lines);
    void Refuse(size_t position, std::u16string_view why);

    std::u16string_view text_;
    StatementStarts statements_;
    // The noted code lines by item, sorted when first looked up (lines are many, lookups come
    // only after the parse).
    size_t LinePosition(const TaggedValue* item) const;
    mutable std::vector<std::pair<const TaggedValue*, size_t>> lines_;
    mutable bool linesSorted_ = true;
    std::unordered_map<const TaggedValue*, Block> blocks_;
    std::unordered_map<const void*, Group> groups_;
    std::unordered_map<const TaggedValue*, Span> attributes_;
    std::vector<TextEdit> edits_;
    size_t added_ = 0;
    size_t limit_ = static_cast<size_t>(-1);
    std::u16string refusal_;
};

// The text with the edits made, each at its place in the copied text (edits at one place in the
// order they were made).
std::u16string ApplyEdits(std::u16string_view text, const std::vector<TextEdit>& edits);

}  // namespace tolvane::crashpin
