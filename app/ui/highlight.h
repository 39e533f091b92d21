// Keyword highlighting in the result rows: which parts of a row's text the current query matched
// (GetHighlightRanges), how a text falls into normal and highlighted runs (HighlightRuns), and
// the cell drawing that shows them (SetHighlight). The text is drawn as it is, every blank and
// quote in place; only the colour of the matched parts changes.
//
// Plug-in rows may ask for their texts to be read as templates: "{进程名称}" and "{进程路径}"
// become the source program's name and path first (ExpandProcessPlaceholders), then any key
// written between braces is shown highlighted without its braces (so "{{进程名称}}" shows the
// program's name highlighted).
//
// GetHighlightRanges, HighlightRuns and ExpandProcessPlaceholders may run on any thread;
// SetHighlight and the drawing run on the UI thread.
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/index/query/query_pattern.h"

class QFontMetrics;
class QPainter;
class QRect;

namespace tolvane {

struct ListCell;

// One run of a drawn text.
struct HighlightRun {
    std::u16string text;
    bool highlighted = false;

    bool operator==(const HighlightRun&) const = default;
};

// The parts of `text` that the current query matched, in query order, as the text writes them:
// the first OR group that matches the text gives its terms; each term is cut at "*" into
// pieces (trimmed, empty ones dropped), and each piece gives the first part of the text it
// matches with the search's case and pinyin switches. Empty when the query does not match.
// Uses one HighlightQuery per thread, so that drawing a page of rows compiles the query once.
std::vector<std::u16string> GetHighlightRanges(std::u16string_view text);

// The current query (QueryText) compiled for highlighting, kept until the query text or the
// switches the compilation reads (the OR and AND separators, the trim switch) change.
// Not thread-safe: one owner at a time. Not copyable.
class HighlightQuery {
  public:
    HighlightQuery() = default;
    HighlightQuery(const HighlightQuery&) = delete;
    HighlightQuery& operator=(const HighlightQuery&) = delete;

    // GetHighlightRanges of the text, against the current query.
    std::vector<std::u16string> Ranges(std::u16string_view text);
    // How many times the query was compiled so far.
    int64_t Compiles() const { return compiles_; }

  private:
    void Refresh();

    QueryPattern pattern_;
    // Each group's pieces to look for: its terms cut at "*", trimmed, empty ones dropped.
    std::vector<std::vector<std::u16string>> groupPieces_;
    bool compiled_ = false;
    std::u16string query_;
    char16_t orSeparator_ = 0;
    char16_t andSeparator_ = 0;
    int32_t trimQuery_ = 0;
    int64_t compiles_ = 0;
};

// The runs of `text`: every occurrence of a keyword (at each place the longest keyword that
// occurs there, ASCII letters compared without case) is a highlighted run, the rest normal runs;
// joined, the runs give the text back. With `parse`, the text is read as a template first
// (backslash escapes applied): its keys become highlighted runs without their braces.
std::vector<HighlightRun> HighlightRuns(std::u16string_view text,
                                        const std::vector<std::u16string>& keywords, bool parse);

// "{进程名称}" and "{进程路径}" replaced by the name and path given; any other key stays as
// written, braces included.
std::u16string ExpandProcessPlaceholders(std::u16string_view text, std::u16string_view processName,
                                         std::u16string_view processPath);

// The text a cell prepared by SetHighlight shows for `text`: as it is, or with `parse` the
// source program's name and path put in and every key shown without its braces.
std::u16string ShownCellText(std::u16string_view text, bool parse);

// The colour of highlighted runs, in the kit's 0xBBGGRR form: red.
inline constexpr uint32_t kHighlightColor = 0x0000FF;

// The runs as a cell `width` pixels wide shows them (line breaks and tabs as blanks): as they
// are when they fit, else cut in the middle, a normal "…" standing for the part left out, so
// that the text's start and end both stay in sight; every character kept keeps its colour.
// Empty when not even "…" fits.
std::vector<HighlightRun> FitRunsToWidth(const std::vector<HighlightRun>& runs,
                                         const QFontMetrics& metrics, int width);

// Draws the runs left to right from the rectangle's left edge, vertically placed by
// `alignment`, cut in the middle as FitRunsToWidth says when too wide. Returns the x after the
// last run.
int DrawRuns(QPainter& painter, const QRect& rect, const std::vector<HighlightRun>& runs,
             const QFont& font, const QColor& normal, const QColor& highlight,
             Qt::Alignment alignment);

// Called with the runs of every highlighted cell drawn (tests of the running program look at
// what was drawn); null: none.
using RunsDrawnHook = void (*)(const std::vector<HighlightRun>& runs);
void SetRunsDrawnHook(RunsDrawnHook hook);

// Prepares a cell of a row to show `text` with its keywords highlighted: element and edit cells
// get the runs (a template text gets the source program's name and path put in first, exactly as
// they are); other kinds are left alone.
void SetHighlight(ListCell& cell, std::u16string_view text,
                  const std::vector<std::u16string>& keywords, uint32_t normalColor,
                  std::u16string_view fontName, int32_t fontSize, bool parse);

}  // namespace tolvane
