#include "app/ui/highlight.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/index/engine_test_util.h"
#include "app/results/source_process.h"
#include "platform/text_codec.h"
#include "uikit/kit_test_support.h"
#include "uikit/virtual_list.h"

namespace tolvane {
namespace {

using Runs = std::vector<HighlightRun>;

HighlightRun Plain(std::u16string text) {
    return {std::move(text), false};
}
HighlightRun Marked(std::u16string text) {
    return {std::move(text), true};
}

class HighlightTest : public ::testing::Test {
  protected:
    void SetUp() override { testing_util::ResetSearchState(); }
    void TearDown() override { testing_util::ResetSearchState(); }
};

TEST_F(HighlightTest, RangesAreThePartsOfTheTextTheQueryMatched) {
    struct Case {
        std::u16string query;
        std::u16string text;
        std::vector<std::u16string> ranges;
    };
    const Case cases[] = {
        {u"abc", u"xABCy", {u"ABC"}},  // as the text writes it
        {u"new fo", u"New Folder (2).txt", {u"New", u"Fo"}},
        {u"a*c", u"axcyc", {u"a", u"c"}},  // wildcard pieces, each where it first matches
        {u"a?c", u"xabcx", {u"abc"}},
        {u"zzz|abc", u"xabcx", {u"abc"}},  // only the group that matches
        {u"abc|x", u"xabcx", {u"abc"}},    // the first group that matches
        {u"\"quoted\"", u"report \"quoted\".txt", {u"\"quoted\""}},
        {u"xjwb", u"新建文本文档.txt", {u"新建文本"}},  // pinyin initials
        {u"tolvtrial deep", u"tolvtrial_deep123.txt", {u"tolvtrial", u"deep"}},  // AND terms
        {u"nomatch", u"abc", {}},
        {u"", u"abc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.query) + " / " + Utf16ToUtf8(c.text));
        SetQueryText(c.query);
        EXPECT_EQ(GetHighlightRanges(c.text), c.ranges);
    }
}

TEST_F(HighlightTest, TheQueryIsCompiledOncePerTextAndSwitches) {
    struct Step {
        std::u16string query;
        char16_t orSeparator;
        std::u16string text;
        std::vector<std::u16string> ranges;
        int64_t compiles;  // after the step
    };
    const Step steps[] = {
        {u"zzz|abc", u'|', u"xabcx", {u"abc"}, 1},
        {u"zzz|abc", u'|', u"ABC", {u"ABC"}, 1},       // another row, the same query
        {u"zzz|abc", u'+', u"xabcx", {}, 2},          // "|" no longer splits the groups
        {u"zzz|abc", u'|', u"zzz.abc", {u"zzz"}, 3},
        {u"new fo", u'|', u"New Folder (2).txt", {u"New", u"Fo"}, 4},
        {u"new fo", u'|', u"old", {}, 4},
        {u"", u'|', u"abc", {}, 5},
    };
    HighlightQuery query;
    for (const Step& step : steps) {
        SCOPED_TRACE(Utf16ToUtf8(step.query) + " / " + Utf16ToUtf8(step.text));
        SetQueryText(step.query);  // typing the same text again changes nothing to compile
        SearchSettings.OrSeparator = step.orSeparator;
        for (int row = 0; row < 50; ++row) EXPECT_EQ(query.Ranges(step.text), step.ranges);
        EXPECT_EQ(query.Compiles(), step.compiles);
    }
    SearchSettings.OrSeparator = u'|';
}

TEST_F(HighlightTest, RunsKeepEveryCharacterOfTheText) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> keywords;
        bool parse;
        Runs runs;
    };
    const Case cases[] = {
        {u"xABCy", {u"ABC"}, false, {Plain(u"x"), Marked(u"ABC"), Plain(u"y")}},
        {u"New Folder (2).txt", {u"New", u"Fo"}, false,
         {Marked(u"New"), Plain(u" "), Marked(u"Fo"), Plain(u"lder (2).txt")}},
        {u"report \"quoted\".txt", {u"\"quoted\""}, false,
         {Plain(u"report "), Marked(u"\"quoted\""), Plain(u".txt")}},
        {u"tab\tand  two \\n", {u"and"}, false,
         {Plain(u"tab\t"), Marked(u"and"), Plain(u"  two \\n")}},
        {u"abcABC", {u"abc"}, false, {Marked(u"abcABC")}},  // ASCII letters without case
        {u"abcd", {u"ab", u"abc", u""}, false, {Marked(u"abc"), Plain(u"d")}},  // longest first
        {u"ab", {}, false, {Plain(u"ab")}},
        // Neighbouring keywords keep what lies between them unmarked.
        {u"tolvtrial_deep123.txt", {u"tolvtrial", u"deep"}, false,
         {Marked(u"tolvtrial"), Plain(u"_"), Marked(u"deep"), Plain(u"123.txt")}},
        {u"", {u"a"}, false, {}},
        // Texts of plug-in rows that ask for it: keys in braces are highlighted, braces dropped.
        {u"a{b}c", {}, true, {Plain(u"a"), Marked(u"b"), Plain(u"c")}},
        {u"a{b}c", {}, false, {Plain(u"a{b}c")}},
        {u"find {key} here", {u"here"}, true,
         {Plain(u"find "), Marked(u"key"), Plain(u" "), Marked(u"here")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        const Runs runs = HighlightRuns(c.text, c.keywords, c.parse);
        EXPECT_EQ(runs, c.runs);
        if (!c.parse) {
            std::u16string joined;
            for (const HighlightRun& run : runs) joined += run.text;
            EXPECT_EQ(joined, c.text);
        }
    }
}

TEST_F(HighlightTest, ProcessPlaceholders) {
    EXPECT_EQ(ExpandProcessPlaceholders(u"{进程名称} in {进程路径}, {其他}", u"notepad.exe",
                                        u"/usr/bin/notepad.exe"),
              u"notepad.exe in /usr/bin/notepad.exe, {其他}");
    EXPECT_EQ(ExpandProcessPlaceholders(u"{进程名称}!", u"", u""), u"!");  // nothing captured yet
}

const std::vector<HighlightRun>* lastDrawn = nullptr;
std::vector<HighlightRun> drawnCopy;
void RememberRuns(const std::vector<HighlightRun>& runs) {
    drawnCopy = runs;
    lastDrawn = &drawnCopy;
}

TEST_F(HighlightTest, CellsDrawTheirRunsWithEveryBlank) {
    TestApplication();
    SetQueryText(u"new fo");
    ListCell name;
    name.kind = TemplateObjectKind::Element;
    SetHighlight(name, u"New Folder (2).txt", GetHighlightRanges(u"New Folder (2).txt"), 0x000000,
                 u"微软雅黑", 10, false);
    ASSERT_TRUE(name.paint);
    EXPECT_EQ(name.text, QStringLiteral("New Folder (2).txt"));

    SetRunsDrawnHook(&RememberRuns);
    QImage image(600, 40, QImage::Format_ARGB32);
    QPainter painter(&image);
    name.paint(painter, QRect(0, 0, 600, 40), name);
    painter.end();
    SetRunsDrawnHook(nullptr);
    ASSERT_NE(lastDrawn, nullptr);
    EXPECT_EQ(*lastDrawn, (Runs{Marked(u"New"), Plain(u" "), Marked(u"Fo"), Plain(u"lder (2).txt")}));

    // The runs take the width of the whole text, blanks included.
    const int end = [&] {
        QImage other(600, 40, QImage::Format_ARGB32);
        QPainter p(&other);
        return DrawRuns(p, QRect(0, 0, 600, 40), *lastDrawn, name.font, Qt::black, Qt::red,
                        Qt::AlignVCenter);
    }();
    EXPECT_EQ(end, QFontMetrics(name.font).horizontalAdvance(QStringLiteral("New Folder (2).txt")));

    // Text cells are drawn plainly; an edit cell of a template text names the source program.
    ListCell text;
    text.kind = TemplateObjectKind::Text;
    SetHighlight(text, u"New", {u"New"}, 0, u"微软雅黑", 10, false);
    EXPECT_FALSE(text.paint);
    EXPECT_TRUE(text.text.isEmpty());
    CaptureSourceProcess(0, 0, u"/usr/bin/gedit", u"gedit");
    ListCell edit;
    edit.kind = TemplateObjectKind::Edit;
    SetHighlight(edit, u"在 {进程名称} 中搜索", {}, 0, u"微软雅黑", 10, true);
    EXPECT_EQ(edit.text, QStringLiteral("在 gedit 中搜索"));
    CaptureSourceProcess(0, 0, u"", u"");
}

TEST_F(HighlightTest, TemplateCellsOfEveryKindNameTheSourceProgramAsItIs) {
    // The row template's name and folder cells are elements; a process row's texts must show the
    // captured program there too. A name written in double braces stands out highlighted; the
    // program's name and path are shown exactly, whatever backslashes or braces they hold.
    TestApplication();
    SetQueryText(u"");
    const struct {
        std::u16string name, path, text;
        Runs runs;
    } cases[] = {
        {u"xterm", u"/usr/bin/xterm", u"置顶 [ {{进程名称}} ]",
         {Plain(u"置顶 [ "), Marked(u"xterm"), Plain(u" ]")}},
        {u"xterm", u"/usr/bin/xterm", u"{进程路径}", {Plain(u"/usr/bin/xterm")}},
        {u"voldev_x.exe", u"C:\\tools\\new\\voldev_x.exe", u"{进程路径} {其他}",
         {Plain(u"C:\\tools\\new\\voldev_x.exe "), Marked(u"其他")}},
        {u"a{b}\\n", u"/opt/a{b}\\n", u"打开  [ {{进程名称}} ] {进程路径}",
         {Plain(u"打开  [ "), Marked(u"a{b}\\n"), Plain(u" ] /opt/a{b}\\n")}},
        {u"", u"", u"关闭 [ {{进程名称}} ]", {Plain(u"关闭 [  ]")}},  // nothing captured yet
        // A text naming no program is read once: its escaped backslash stays one.
        {u"xterm", u"/usr/bin/xterm", u"C:\\\\new \\{a\\} {key}",
         {Plain(u"C:\\new {a} "), Marked(u"key")}},
    };
    SetRunsDrawnHook(&RememberRuns);
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        CaptureSourceProcess(0, 0, c.path, c.name);
        for (const TemplateObjectKind kind : {TemplateObjectKind::Element, TemplateObjectKind::Edit}) {
            ListCell cell;
            cell.kind = kind;
            SetHighlight(cell, c.text, {}, 0, u"微软雅黑", 10, true);
            ASSERT_TRUE(cell.paint);
            lastDrawn = nullptr;
            QImage image(600, 40, QImage::Format_ARGB32);
            QPainter painter(&image);
            cell.paint(painter, QRect(0, 0, 600, 40), cell);
            ASSERT_NE(lastDrawn, nullptr);
            EXPECT_EQ(*lastDrawn, c.runs);
            std::u16string shown;
            for (const HighlightRun& run : c.runs) shown += run.text;
            EXPECT_EQ(cell.text.toStdU16String(), shown);
        }
    }
    SetRunsDrawnHook(nullptr);
    CaptureSourceProcess(0, 0, u"", u"");
}

TEST_F(HighlightTest, LineBreaksAndTabsInANameTakeTheWidthOfTheBlankTheyShowAs) {
    // A single-line cell shows each of them as one blank; the runs after them must follow on
    // directly, not where a tab stop or a zero-width break would put them.
    TestApplication();
    const QFont font(QStringLiteral("微软雅黑"), 10);
    const struct {
        Runs runs;
        QString shown;
    } cases[] = {
        {{Plain(u"tab\tname."), Marked(u"txt")}, QStringLiteral("tab name.txt")},
        {{Plain(u"line\nbreak."), Marked(u"txt")}, QStringLiteral("line break.txt")},
        {{Marked(u"a\r\n"), Plain(u"b\u2028c")}, QStringLiteral("a  b c")},
    };
    for (const auto& c : cases) {
        QImage image(600, 40, QImage::Format_ARGB32);
        QPainter painter(&image);
        const int end = DrawRuns(painter, QRect(0, 0, 600, 40), c.runs, font, Qt::black, Qt::red,
                                 Qt::AlignVCenter);
        EXPECT_EQ(end, QFontMetrics(font).horizontalAdvance(c.shown)) << c.shown.toStdString();
    }
}

TEST_F(HighlightTest, ATextTooWideKeepsItsStartAndItsEnd) {
    // Rows of one deep folder differ only in their last levels, and a long name's extension is
    // at its end: a cell too narrow cuts the middle, and each kept character keeps its colour.
    TestApplication();
    const QFont font(QStringLiteral("微软雅黑"), 8);
    const QFontMetrics metrics(font);
    std::u16string deep;
    for (int i = 0; i < 40; ++i) deep += u"deep" + Utf8ToUtf16(std::to_string(i)) + u"/";
    const Runs folder = {Plain(u"/tmp/tree/"), Marked(u"special/"), Plain(deep)};
    const Runs name = {Marked(u"report"), Plain(std::u16string(300, u'a') + u".txt")};
    const Runs emoji = {Plain(std::u16string(200, u'x')), Marked(u"😞😞.txt")};
    const struct {
        Runs runs;
        int width;
        std::u16string start, end;
    } cases[] = {
        {folder, 300, u"/tmp/tree/special/", u"deep38/deep39/"},
        {name, 200, u"report", u"aaa.txt"},
        {emoji, 120, u"xxx", u".txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.end));
        const Runs fitted = FitRunsToWidth(c.runs, metrics, c.width);
        std::u16string shown;
        for (const HighlightRun& run : fitted) shown += run.text;
        EXPECT_LE(metrics.horizontalAdvance(QString::fromStdU16String(shown)), c.width);
        EXPECT_TRUE(shown.starts_with(c.start));
        EXPECT_TRUE(shown.ends_with(c.end));
        const size_t cut = shown.find(u'\u2026');
        ASSERT_NE(cut, std::u16string::npos);
        EXPECT_FALSE(QChar(shown[cut - 1]).isHighSurrogate());
        EXPECT_FALSE(QChar(shown[cut + 1]).isLowSurrogate());

        // Colours: the kept start and end are coloured as in the whole text.
        std::u16string whole;
        std::vector<bool> marks;
        for (const HighlightRun& run : c.runs) {
            whole += run.text;
            marks.insert(marks.end(), run.text.size(), run.highlighted);
        }
        size_t at = 0;
        for (const HighlightRun& run : fitted) {
            for (size_t i = 0; i < run.text.size(); ++i, ++at) {
                if (at == cut) {
                    EXPECT_FALSE(run.highlighted);
                    continue;
                }
                const size_t source = at < cut ? at : whole.size() - (shown.size() - at);
                ASSERT_EQ(whole[source], shown[at]);
                EXPECT_EQ(marks[source], run.highlighted) << at;
            }
        }
    }

    // A text that fits is left alone; a cell narrower than "…" shows nothing.
    EXPECT_EQ(FitRunsToWidth(name, metrics, 100000), name);
    EXPECT_TRUE(FitRunsToWidth(name, metrics, 1).empty());
    QImage image(300, 40, QImage::Format_ARGB32);
    QPainter painter(&image);
    EXPECT_LE(DrawRuns(painter, QRect(10, 0, 200, 40), folder, font, Qt::black, Qt::red,
                       Qt::AlignVCenter),
              210);
}

}  // namespace
}  // namespace tolvane
