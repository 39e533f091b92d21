/*
 * Checks how result rows are filled and drawn: background colours by state and kind, the badge of
 * pinned plug-in rows, keyword highlighting in text cells, sharing of decoded icons, and how late
 * icons are matched to rows and repainted. The fixture makes plug-in rows with a given order and
 * highlight flag, and it builds the key-value payloads that carry an icon to the window. The
 * late-icon tests start the application, show rows, and post RowIconReady notices directly to the
 * window.
 */
#include "app/ui/row_drawing.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "app/ui/application_test_fixture.h"
#include "app/ui/highlight.h"
#include "uikit/row_template.h"
#include "uikit/virtual_list.h"

namespace tolvane {
namespace {

using namespace ui_test;

class RowDrawingTest : public ApplicationFixture {
  protected:
    // Inserts a plug-in row named abc with the given order (non-zero pins it) and highlight flag;
    // keys k0, k1, ... keep rows distinct, and the id returned is ExtraRowId of the running count.
    int32_t PluginRow(int32_t order, int32_t parseHighlight) {
        ExtraRow row;
        row.名称 = u"abc";
        row.order = order;
        row.parseHighlight = parseHighlight;
        row.key = u"k" + Utf8ToUtf16(std::to_string(rows_));
        InsertExtraRow(u"<p>", 1, row);
        return ExtraRowId(rows_++);
    }

    // Builds a RowIconReady payload: a PNG, the list row it is for, the search serial and, when
    // given, the record it was made for; leaving the record out tests a payload without it.
    std::unique_ptr<KeyValueTable> Icon(int32_t row, int32_t serial, std::optional<int32_t> id) {
        auto payload = std::make_unique<KeyValueTable>();
        payload->SetBytes(u"图标", PngBytes());
        payload->SetInt(u"表项索引", row);
        payload->SetInt(u"搜索指纹", serial);
        if (id) payload->SetInt(u"记录索引", *id);
        return payload;
    }

    int32_t rows_ = 0;
};

TEST_F(RowDrawingTest, BackgroundsByStateAndKind) {
    struct Case {
        int32_t state;
        bool pluginRow;
        uint32_t color;
    };
    // Selection and mouse-over colour both kinds alike; only the normal state tells a plug-in row
    // (0xF5F5F5) from a file row (0xFFFFFF).
    for (const Case& c : {Case{kItemSelected, false, 0xFFE8CC}, Case{kItemSelected, true, 0xFFE8CC},
                          Case{kItemUnderMouse, false, 0xD9D9D9}, Case{kItemUnderMouse, true, 0xD9D9D9},
                          Case{kItemNormal, false, 0xFFFFFF}, Case{kItemNormal, true, 0xF5F5F5}}) {
        EXPECT_EQ(RowBackgroundColor(c.state, c.pluginRow), c.color) << c.state << c.pluginRow;
    }
}

TEST_F(RowDrawingTest, OnlyPinnedPluginRowsCarryTheBadge) {
    TestApplication();
    const int32_t file = AddFileRecord(u"file", -1);
    const int32_t pinned = PluginRow(5, 0);
    const int32_t plain = PluginRow(0, 0);
    QImage image(100, 50, QImage::Format_ARGB32);
    QPainter painter(&image);
    const QRect rect(0, 0, 100, 50);
    EXPECT_EQ(DrawPinnedBadge(file, painter, rect), 0);
    EXPECT_EQ(DrawPinnedBadge(pinned, painter, rect), 1);
    EXPECT_EQ(DrawPinnedBadge(plain, painter, rect), 0);
    EXPECT_EQ(DrawPinnedBadge(ExtraRowId(rows_ + 5), painter, rect), 0);  // no such row
}

TEST_F(RowDrawingTest, TextCellsHighlightFileRowsAndPluginRowsThatAskForIt) {
    TestApplication();
    // The query b occurs inside abc, so a highlighted run appears wherever highlighting applies.
    SetQueryText(u"b");
    const int32_t file = AddFileRecord(u"abc", -1);
    struct Case {
        int32_t id;
        bool highlighted;
    };
    // File rows (id >= 0) always highlight; a plug-in row highlights only with parseHighlight 1.
    for (const Case& c : {Case{file, true}, Case{PluginRow(0, 1), true}, Case{PluginRow(0, 0), false}}) {
        ListCell cell;
        cell.kind = TemplateObjectKind::Element;
        // parse is true only for plug-in rows, whose ids are negative.
        SetItemText(&cell, c.id, u"abc", 0x000000, u"微软雅黑", 10, 0, c.id < 0);
        ASSERT_TRUE(cell.paint);
        // The hook records the runs the cell's paint drew; it is static so the capture-less lambda
        // can write to it, and it is unset before the next case.
        static std::vector<HighlightRun> drawn;
        SetRunsDrawnHook([](const std::vector<HighlightRun>& runs) { drawn = runs; });
        QImage image(200, 30, QImage::Format_ARGB32);
        QPainter painter(&image);
        cell.paint(painter, QRect(0, 0, 200, 30), cell);
        SetRunsDrawnHook(nullptr);
        const bool any = std::any_of(drawn.begin(), drawn.end(), [](auto& r) { return r.highlighted; });
        EXPECT_EQ(any, c.highlighted) << c.id;
    }
    // A text cell shows its text plainly, in its style.
    ListCell size;
    size.kind = TemplateObjectKind::Text;
    SetItemText(&size, file, u"1.5 KB", 0xC0C0C0, u"微软雅黑", 8, 2, false);
    // A text cell gets no paint function, only text, colour and font; style 2 makes it italic.
    EXPECT_FALSE(size.paint);
    EXPECT_EQ(size.text, QStringLiteral("1.5 KB"));
    EXPECT_TRUE(size.font.italic());
    // 0xC0C0C0 has equal bytes, so this check holds in either byte order.
    EXPECT_EQ(size.color, QColor(0xC0, 0xC0, 0xC0));
    SetItemText(nullptr, file, u"x", 0, u"微软雅黑", 10, 0, false);  // no such object: nothing
}

TEST_F(RowDrawingTest, RowsWithTheSameIconShareOneDecodedImage) {
    // The icon's bytes come with every row made on screen; decoding them for each row of each
    // paint was a third of what drawing the list cost.
    TestApplication();
    struct Case {
        ByteBuffer bytes;
        bool shown;
    };
    const ByteBuffer red = PngBytes(Qt::red);
    const ByteBuffer blue = PngBytes(Qt::blue);
    // Two real images, bytes that hold no image, and no bytes at all: only the real images are
    // shown.
    for (const Case& c : {Case{red, true}, Case{blue, true}, Case{ByteBuffer{1, 2, 3}, false},
                          Case{ByteBuffer{}, false}}) {
        ListCell first;
        first.kind = TemplateObjectKind::Image;
        // second copies first before either is filled, so both start as empty image cells.
        ListCell second = first;
        SetItemImage(&first, c.bytes);
        // A fresh copy of the bytes, so sharing comes from equal contents and not from the same
        // buffer; an equal cacheKey means one decoded QImage.
        SetItemImage(&second, ByteBuffer(c.bytes));
        EXPECT_EQ(!first.image.isNull(), c.shown) << c.bytes.size();
        if (c.shown) {
            EXPECT_EQ(first.image.cacheKey(), second.image.cacheKey()) << c.bytes.size();
        }
    }
    // Different bytes must not share an image: each colour's first pixel comes back as that
    // colour.
    ListCell red1, blue1;
    red1.kind = blue1.kind = TemplateObjectKind::Image;
    SetItemImage(&red1, red);
    SetItemImage(&blue1, blue);
    EXPECT_EQ(red1.image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(blue1.image.pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(RowDrawingTest, ALateIconLandsOnlyOnTheRowOfItsRecord) {
    Start();
    const int32_t a = AddFileRecord(u"a", -1);
    const int32_t b = AddFileRecord(u"b", -1);
    {
        std::lock_guard hold(VisibleResultIdsLock);
        VisibleResultIds = {a, b};
    }
    const int32_t serial = QuerySerial.load();
    app_->Window().OnNotice(NoticeKind::ResultsReady, Results(2, true, 0, serial));
    ASSERT_TRUE(WaitUntil([&] { return app_->Window().ResultRows()->GetTemplateObject(1, 1) != nullptr; }));
    auto iconOf = [&](int32_t row) { return app_->Window().ResultRows()->GetTemplateObject(row, 1)->image; };
    // Row 0's icon starts empty, and each rejected notice below must leave it so.
    ASSERT_TRUE(iconOf(0).isNull());

    app_->Window().OnNotice(NoticeKind::RowIconReady, Icon(0, serial - 1, a));  // an older search's
    app_->Window().OnNotice(NoticeKind::RowIconReady, Icon(0, serial, std::nullopt));  // whose record?
    app_->Window().OnNotice(NoticeKind::RowIconReady, Icon(0, serial, b));  // made for another record
    app_->Window().OnNotice(NoticeKind::RowIconReady, nullptr);
    app_->Window().OnNotice(NoticeKind::RowIconReady, Icon(7, serial, a));  // beyond the list
    EXPECT_TRUE(iconOf(0).isNull());
    EXPECT_TRUE(iconOf(1).isNull());
    // Only a notice whose row, serial and record all match puts its icon in the cell.
    app_->Window().OnNotice(NoticeKind::RowIconReady, Icon(1, serial, b));
    EXPECT_FALSE(iconOf(1).isNull());
}

TEST_F(RowDrawingTest, ALateIconRedrawsItsCellOnly) {
    // Icons come in a few at a time after the rows are drawn: each redraws its own cell, not
    // the texts of its row (whole rows, several at once, cost a second drawing of the list).
    Start();
    ShowRows(6);
    ASSERT_TRUE(WaitUntil([&] { return app_->Window().ResultRows()->GetTemplateObject(5, 1) != nullptr; }));
    QCoreApplication::processEvents();
    QWidget* viewport = app_->Window().ResultList()->viewport();
    // Records the region of every paint of the viewport from here on.
    PaintRecorder painted(viewport);
    const int32_t serial = QuerySerial.load();
    // Icons for rows 1, 2 and 4, each naming the record shown in its row.
    for (const int32_t row : {1, 2, 4}) {
        app_->Window().OnNotice(NoticeKind::RowIconReady,
                                Icon(row, serial, GetVisibleIdAt(row)));
    }
    ASSERT_TRUE(WaitUntil([&] { return painted.paints > 0; }));
    const QRect row1 = app_->Window().ResultList()->visualRect(
        app_->Window().ResultList()->model()->index(1, 0));
    const QRect within = painted.region.boundingRect();
    EXPECT_FALSE(within.isEmpty());
    // The repainted region is narrower than a quarter of a row and starts no higher than row 1,
    // the first row given an icon, so only icon cells were redrawn.
    EXPECT_LT(within.width(), row1.width() / 4);
    EXPECT_GE(within.top(), row1.top());
    EXPECT_FALSE(app_->Window().ResultRows()->GetTemplateObject(4, 1)->image.isNull());
}

// Clipboard records show their capture time in the size column: the shipped row holds it there
// whole, as in the time column, and a file row's name keeps most of the row.
TEST_F(RowDrawingTest, TheSizeColumnHoldsADateAndTime) {
    TestApplication();
    // The shipped row template, laid out at 800 by 50.
    std::unique_ptr<RowTemplate> row = RowTemplate::Load(kResources + "UI/表项布局.xml");
    ASSERT_NE(row, nullptr);
    const std::map<int32_t, QRect>& cells = row->Layout(QSize(800, 50));
    ListCell time;
    time.kind = TemplateObjectKind::Text;
    SetItemText(&time, PluginRow(0, 0), u"2026-12-28 23:58:59", 0x000000, u"微软雅黑", 10, 0, true);
    const int needed = QFontMetrics(time.font).horizontalAdvance(time.text);
    // Cells 4 and 5 each fit the date text at 10 points, and cell 2 keeps at least 400 of the 800
    // pixels.
    EXPECT_LE(needed, cells.at(4).width());
    EXPECT_LE(needed, cells.at(5).width());
    EXPECT_GE(cells.at(2).width(), 400);
}

}  // namespace
}  // namespace tolvane
