#include "app/ui/row_drawing.h"

#include <QImage>
#include <QPainter>
#include <string>
#include <unordered_map>

#include "app/results/extra_rows.h"
#include "app/ui/highlight.h"
#include "uikit/kit_color.h"
#include "uikit/kit_text.h"
#include "uikit/svg_image.h"
#include "uikit/virtual_list.h"

namespace tolvane {
namespace {

constexpr int kBadgeSize = 20;
// Decoded icons kept for the rows to share; all are dropped when there would be more.
constexpr size_t kDecodedIconsKept = 512;

QFont RowFont(std::u16string_view family, int32_t size, int32_t style) {
    QFont font(ToQString(family));
    font.setPointSize(size);
    font.setBold((style & 1) != 0);
    font.setItalic((style & 2) != 0);
    font.setUnderline((style & 4) != 0);
    font.setStrikeOut((style & 8) != 0);
    return font;
}

// Whether a plug-in row asked for its texts to be highlighted.
bool ExtraRowHighlights(int32_t id) {
    ExtraRow row;
    return GetExtraRow(ExtraRowIndex(id), row) != 0 && row.parseHighlight != 0;
}

}  // namespace

uint32_t RowBackgroundColor(int32_t state, bool pluginRow) {
    if (state == kItemSelected) return 0xFFE8CC;
    if (state == kItemUnderMouse) return 0xD9D9D9;
    return pluginRow ? 0xF5F5F5 : 0xFFFFFF;
}

void SetItemImage(ListCell* cell, const ByteBuffer& bytes) {
    if (cell == nullptr || cell->kind != TemplateObjectKind::Image) return;
    if (bytes.empty()) {
        cell->image = QImage();
        return;
    }
    // Every row made on screen brings its icon's bytes again, and the icons are few (one per
    // kind of file): each is decoded once and shared, not decoded for every row of every paint.
    thread_local std::unordered_map<std::string, QImage> decoded;
    std::string key(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const auto found = decoded.find(key); found != decoded.end()) {
        cell->image = found->second;
        return;
    }
    QImage image;
    image.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
    if (decoded.size() >= kDecodedIconsKept) decoded.clear();
    decoded.emplace(std::move(key), image);
    cell->image = image;  // an image that does not load clears the cell
}

void SetItemText(ListCell* cell, int32_t id, std::u16string_view text, uint32_t color,
                 std::u16string_view fontName, int32_t fontSize, int32_t fontStyle, bool parse) {
    if (cell == nullptr) return;
    switch (cell->kind) {
        case TemplateObjectKind::Element:
        case TemplateObjectKind::Edit: {
            std::vector<std::u16string> keywords;
            if (id >= 0 || ExtraRowHighlights(id)) keywords = GetHighlightRanges(text);
            SetHighlight(*cell, text, keywords, color, fontName, fontSize, parse);
            return;
        }
        case TemplateObjectKind::Text:
            cell->text = ToQString(text);
            cell->color = OpaqueKitColor(color);
            cell->font = RowFont(fontName, fontSize, fontStyle);
            return;
        case TemplateObjectKind::Image:
            return;
    }
}

void DrawRowBackground(QPainter& painter, const ListItemDraw& draw, bool pluginRow) {
    painter.fillRect(draw.rect, OpaqueKitColor(RowBackgroundColor(draw.state, pluginRow)));
    if (!pluginRow) return;
    painter.setPen(OpaqueKitColor(kPluginRowFrameColor));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(draw.rect.adjusted(0, 0, -1, -1));
}

int32_t DrawPinnedBadge(int32_t id, QPainter& painter, const QRect& rect) {
    if (id >= 0) return 0;
    ExtraRow row;
    if (GetExtraRow(ExtraRowIndex(id), row) == 0 || row.order == 0) return 0;
    static const QImage badge = [] {
        const QIcon icon = LoadIcon(QStringLiteral(":/503"));
        return icon.isNull() ? QImage() : icon.pixmap(kBadgeSize, kBadgeSize).toImage();
    }();
    if (!badge.isNull())
        painter.drawImage(QRect(rect.left(), rect.top(), kBadgeSize, kBadgeSize), badge);
    return 1;
}

}  // namespace tolvane
