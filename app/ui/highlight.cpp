#include "app/ui/highlight.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>

#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/index/query/text_matchers.h"
#include "app/results/source_process.h"
#include "uikit/kit_color.h"
#include "uikit/kit_text.h"
#include "uikit/virtual_list.h"
#include "util/text_helpers.h"
#include "util/text_template.h"

namespace tolvane {
namespace {

std::atomic<RunsDrawnHook> runsDrawnHook{nullptr};

void AddRun(std::vector<HighlightRun>& runs, std::u16string_view text, bool highlighted) {
    if (text.empty()) return;
    if (!runs.empty() && runs.back().highlighted == highlighted) {
        runs.back().text.append(text);
    } else {
        runs.push_back({std::u16string(text), highlighted});
    }
}

// Appends the runs of a text that is read as it stands.
void AddKeywordRuns(std::vector<HighlightRun>& runs, std::u16string_view text,
                    const std::vector<std::u16string_view>& longestFirst) {
    size_t plain = 0;
    size_t at = 0;
    while (at < text.size()) {
        const auto keyword = std::find_if(longestFirst.begin(), longestFirst.end(), [&](auto k) {
            return k.size() <= text.size() - at && TextEquals(text.substr(at, k.size()), k, false);
        });
        if (keyword == longestFirst.end()) {
            ++at;
            continue;
        }
        AddRun(runs, text.substr(plain, at - plain), false);
        AddRun(runs, text.substr(at, keyword->size()), true);
        at += keyword->size();
        plain = at;
    }
    AddRun(runs, text.substr(plain), false);
}

// A single-line text is drawn with its line breaks and tabs as blanks; measuring the run in the
// same form keeps the next run right after it.
QString SingleLineText(std::u16string_view text) {
    QString out = ToQString(text);
    for (QChar& c : out) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator) c = u' ';
    }
    return out;
}

// `text` written so that reading it as a template gives it back unchanged.
std::u16string EscapeForTemplate(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        if (c == u'\\' || c == u'{' || c == u'}') out += u'\\';
        out += c;
    }
    return out;
}

// True when the template holds a process placeholder.
bool NamesTheSourceProcess(std::u16string_view text) {
    TemplateFormatter formatter;
    formatter.Parse(text, 0);
    for (int32_t i = 0; i < formatter.PartCount(); ++i) {
        const std::u16string& part = formatter.parts()[static_cast<size_t>(i)];
        if (formatter.kinds()[static_cast<size_t>(i)] == kTemplateKey &&
            (part == u"进程名称" || part == u"进程路径"))
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::u16string> GetHighlightRanges(std::u16string_view text) {
    thread_local HighlightQuery query;
    return query.Ranges(text);
}

void HighlightQuery::Refresh() {
    std::u16string query = CopyQueryText();
    const SearchSettingsValues& s = SearchSettings;
    if (compiled_ && query == query_ && s.OrSeparator == orSeparator_ &&
        s.AndSeparator == andSeparator_ && s.TrimQuery == trimQuery_)
        return;
    query_ = std::move(query);
    orSeparator_ = s.OrSeparator;
    andSeparator_ = s.AndSeparator;
    trimQuery_ = s.TrimQuery;
    compiled_ = true;
    ++compiles_;
    groupPieces_.clear();
    pattern_.Compile(query_);
    std::vector<std::u16string> terms;
    for (int32_t group = 0; group < pattern_.GetGroupCount(); ++group) {
        std::vector<std::u16string>& pieces = groupPieces_.emplace_back();
        pattern_.GetGroupTerms(group, terms);
        for (const std::u16string& term : terms) {
            size_t start = 0;
            while (start <= term.size()) {
                const size_t end = std::min(term.find(u'*', start), term.size());
                const std::u16string_view piece =
                    TrimControlUnits(std::u16string_view(term).substr(start, end - start));
                if (!piece.empty()) pieces.emplace_back(piece);
                start = end + 1;
            }
        }
    }
}

std::vector<std::u16string> HighlightQuery::Ranges(std::u16string_view text) {
    std::vector<std::u16string> ranges;
    Refresh();
    if (groupPieces_.empty()) return ranges;
    const std::u16string subject(text);  // the matchers read up to a NUL
    const SearchSettingsValues& s = SearchSettings;
    const int32_t group = pattern_.Match(subject.c_str(), 0, s.CaseSensitive, s.QuestionWildcard,
                                         s.StarWildcard, s.MatchInitials, s.MatchFullPinyin,
                                         s.CompletePinyin);
    if (group < 0) return ranges;
    for (const std::u16string& piece : groupPieces_[static_cast<size_t>(group)]) {
        std::u16string span;
        if (FindHighlightSpan(span, subject.c_str(), piece.c_str()) == 1)
            ranges.push_back(std::move(span));
    }
    return ranges;
}

std::vector<HighlightRun> HighlightRuns(std::u16string_view text,
                                        const std::vector<std::u16string>& keywords, bool parse) {
    std::vector<std::u16string_view> longestFirst;
    for (const std::u16string& keyword : keywords) {
        if (!keyword.empty()) longestFirst.push_back(keyword);
    }
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [](auto a, auto b) { return a.size() > b.size(); });
    std::vector<HighlightRun> runs;
    if (!parse) {
        AddKeywordRuns(runs, text, longestFirst);
        return runs;
    }
    TemplateFormatter formatter;
    formatter.Parse(text, 0);
    for (int32_t i = 0; i < formatter.PartCount(); ++i) {
        const std::u16string& part = formatter.parts()[static_cast<size_t>(i)];
        if (formatter.kinds()[static_cast<size_t>(i)] == kTemplateKey) {
            AddRun(runs, part, true);
        } else {
            AddKeywordRuns(runs, part, longestFirst);
        }
    }
    return runs;
}

std::u16string ExpandProcessPlaceholders(std::u16string_view text, std::u16string_view processName,
                                         std::u16string_view processPath) {
    TemplateFormatter formatter;
    formatter.Parse(text, 0);
    std::u16string out;
    for (int32_t i = 0; i < formatter.PartCount(); ++i) {
        const std::u16string& part = formatter.parts()[static_cast<size_t>(i)];
        if (formatter.kinds()[static_cast<size_t>(i)] == kTemplateLiteral) {
            out += part;
        } else if (part == u"进程名称") {
            out += processName;
        } else if (part == u"进程路径") {
            out += processPath;
        } else {
            out += u"{" + part + u"}";
        }
    }
    return out;
}

namespace {

// One run as drawn: single-line text and its colour.
struct DrawnRun {
    QString text;
    bool highlighted;
};

// A text's width in pixels, as QFontMetrics::horizontalAdvance gives it for one font.
using TextWidth = std::function<int(const QString&)>;

// The widths of the texts drawn in each font, kept: a list drawn again after a keystroke shows
// mostly the same folders and names, and a width measured afresh means shaping the text again
// (a cell's text is measured whole, piece by piece as drawn, and at each cut tried when it must
// be shortened). Per thread; each font's texts are forgotten once there are many.
class RememberedWidths {
  public:
    TextWidth For(const QFont& font) {
        Font* kept = nullptr;
        for (Font& f : fonts_) {
            if (f.font == font) kept = &f;
        }
        if (kept == nullptr) {
            if (fonts_.size() >= kMostFonts) fonts_.erase(fonts_.begin());
            fonts_.push_back({font, QFontMetrics(font), {}});
            kept = &fonts_.back();
        }
        return [kept](const QString& text) {
            if (const auto found = kept->widths.constFind(text); found != kept->widths.cend())
                return found.value();
            if (kept->widths.size() >= kMostTexts) kept->widths.clear();
            const int width = kept->metrics.horizontalAdvance(text);
            kept->widths.insert(text, width);
            return width;
        };
    }

  private:
    static constexpr size_t kMostFonts = 8;
    static constexpr qsizetype kMostTexts = 16384;
    struct Font {
        QFont font;
        QFontMetrics metrics;
        QHash<QString, int> widths;
    };
    std::deque<Font> fonts_;  // a Font's address stays while the measure handed out is used
};

// The longest start (fromEnd false) or end of `text` no wider than `width`, in UTF-16 units;
// never half a surrogate pair.
qsizetype FittingLength(const QString& text, const TextWidth& advance, int width, bool fromEnd) {
    const auto part = [&](qsizetype n) { return fromEnd ? text.right(n) : text.left(n); };
    qsizetype low = 0;
    qsizetype high = text.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (advance(part(middle)) <= width) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    // The unit just after the start, or the first unit of the end.
    const qsizetype cut = fromEnd ? text.size() - low : low;
    if (low > 0 && low < text.size() && text.at(cut).isLowSurrogate()) --low;
    return low;
}

// Appends the part [from, to) of the joined runs, each piece with its run's colour.
void AppendSlice(std::vector<DrawnRun>& out, const std::vector<DrawnRun>& runs, qsizetype from,
                 qsizetype to) {
    qsizetype start = 0;
    for (const DrawnRun& run : runs) {
        const qsizetype end = start + run.text.size();
        const qsizetype a = std::max(from, start);
        const qsizetype b = std::min(to, end);
        if (a < b) out.push_back({run.text.mid(a - start, b - a), run.highlighted});
        start = end;
    }
}

std::vector<DrawnRun> SingleLineRuns(const std::vector<HighlightRun>& runs) {
    std::vector<DrawnRun> out;
    out.reserve(runs.size());
    for (const HighlightRun& run : runs) out.push_back({SingleLineText(run.text), run.highlighted});
    return out;
}

// The runs cut in the middle to fit `width`: the start and the end of the text stay (a folder's
// last levels and a name's extension tell rows apart), "…" stands for what was left out.
std::vector<DrawnRun> FitDrawnRuns(const std::vector<DrawnRun>& runs, const TextWidth& advance,
                                   int width) {
    QString joined;
    for (const DrawnRun& run : runs) joined += run.text;
    if (advance(joined) <= width) return runs;
    const QString ellipsis(QChar(0x2026));
    const int room = width - advance(ellipsis);
    if (room <= 0) return {};
    const qsizetype head = FittingLength(joined, advance, room - room / 2, false);
    const int headWidth = advance(joined.left(head));
    const qsizetype tail = std::min(FittingLength(joined, advance, room - headWidth, true),
                                    joined.size() - head);
    std::vector<DrawnRun> out;
    AppendSlice(out, runs, 0, head);
    out.push_back({ellipsis, false});
    AppendSlice(out, runs, joined.size() - tail, joined.size());
    return out;
}

}  // namespace

std::vector<HighlightRun> FitRunsToWidth(const std::vector<HighlightRun>& runs,
                                         const QFontMetrics& metrics, int width) {
    std::vector<HighlightRun> out;
    const TextWidth advance = [&metrics](const QString& text) {
        return metrics.horizontalAdvance(text);
    };
    for (const DrawnRun& run : FitDrawnRuns(SingleLineRuns(runs), advance, width))
        out.push_back({run.text.toStdU16String(), run.highlighted});
    return out;
}

int DrawRuns(QPainter& painter, const QRect& rect, const std::vector<HighlightRun>& runs,
             const QFont& font, const QColor& normal, const QColor& highlight,
             Qt::Alignment alignment) {
    painter.setFont(font);
    thread_local RememberedWidths remembered;
    const TextWidth advance = remembered.For(font);
    const Qt::Alignment vertical = (alignment & Qt::AlignVertical_Mask) != 0
                                       ? (alignment & Qt::AlignVertical_Mask)
                                       : Qt::AlignVCenter;
    int x = rect.left();
    for (const DrawnRun& run : FitDrawnRuns(SingleLineRuns(runs), advance, rect.width())) {
        const int room = rect.right() + 1 - x;
        if (room <= 0) break;
        painter.setPen(run.highlighted ? highlight : normal);
        const QRect place(x, rect.top(), room, rect.height());
        painter.drawText(place, static_cast<int>(vertical | Qt::AlignLeft | Qt::TextSingleLine),
                         run.text);
        x += std::min(advance(run.text), room);
    }
    if (const RunsDrawnHook hook = runsDrawnHook.load()) hook(runs);
    return x;
}

void SetRunsDrawnHook(RunsDrawnHook hook) {
    runsDrawnHook.store(hook);
}

namespace {

// The text a cell reads its runs from.
std::u16string CellTemplateText(std::u16string_view text, bool parse) {
    if (!parse || !NamesTheSourceProcess(text)) return std::u16string(text);
    // The expanded text is read as a template once more (a name written "{{进程名称}}" becomes a
    // highlighted key); the program's name and path are escaped for that reading, so a Windows
    // path's "\n" or a brace in a name is shown as it is. A text without these placeholders is
    // read once, so its own escapes are not undone twice.
    return ExpandProcessPlaceholders(text, EscapeForTemplate(CopySourceProcessName()),
                                     EscapeForTemplate(CopySourceProcessPath()));
}

std::u16string JoinedRuns(const std::vector<HighlightRun>& runs) {
    std::u16string shown;
    for (const HighlightRun& run : runs) shown += run.text;
    return shown;
}

}  // namespace

std::u16string ShownCellText(std::u16string_view text, bool parse) {
    if (!parse) return std::u16string(text);
    return JoinedRuns(HighlightRuns(CellTemplateText(text, parse), {}, parse));
}

void SetHighlight(ListCell& cell, std::u16string_view text,
                  const std::vector<std::u16string>& keywords, uint32_t normalColor,
                  std::u16string_view fontName, int32_t fontSize, bool parse) {
    if (cell.kind != TemplateObjectKind::Element && cell.kind != TemplateObjectKind::Edit) return;
    auto runs = std::make_shared<const std::vector<HighlightRun>>(
        HighlightRuns(CellTemplateText(text, parse), keywords, parse));
    cell.text = ToQString(JoinedRuns(*runs));
    cell.color = OpaqueKitColor(normalColor);
    QFont font(ToQString(fontName));
    font.setPointSize(fontSize);
    cell.font = font;  // highlighted texts are drawn in the regular style
    const QColor highlight = OpaqueKitColor(kHighlightColor);
    cell.paint = [runs, highlight](QPainter& painter, const QRect& rect, const ListCell& drawn) {
        DrawRuns(painter, rect, *runs, drawn.font, drawn.color, highlight, drawn.alignment);
    };
}

}  // namespace tolvane
