// How a result row is filled and drawn: the icon and text cells from the row accessors (the
// name and folder with the query's keywords highlighted), the row's background by its state and
// kind, and the corner badge of a pinned plug-in row.
//
// Colours are the program's 0xBBGGRR values. UI thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/key_value_document.h"

class QPainter;
class QRect;

namespace tolvane {

struct ListCell;
struct ListItemDraw;

// The background of a row: selected 0xFFE8CC, under the mouse 0xD9D9D9, otherwise 0xF5F5F5 for a
// plug-in row and 0xFFFFFF for a file row.
uint32_t RowBackgroundColor(int32_t state, bool pluginRow);
// The one-pixel frame around every plug-in row.
inline constexpr uint32_t kPluginRowFrameColor = 0x00D8D8;

// Shows an image file's bytes in an image cell; bytes that hold no image clear it.
void SetItemImage(ListCell* cell, const ByteBuffer& bytes);

// Fills a text cell of the row with result id `id`. Element and edit cells show the text with the
// query's keywords highlighted (a plug-in row only when it asks for it; `parse`: read as a
// template); text cells show it plainly in the given style (1 bold, 2 italic, 4 underline,
// 8 struck out). A null cell or an image cell is left alone.
void SetItemText(ListCell* cell, int32_t id, std::u16string_view text, uint32_t color,
                 std::u16string_view fontName, int32_t fontSize, int32_t fontStyle, bool parse);

// Fills the row's background and, for a plug-in row, its frame.
void DrawRowBackground(QPainter& painter, const ListItemDraw& draw, bool pluginRow);

// 1 when the row is a plug-in row with a non-zero order, which carries the badge (resource 503)
// in its top-left corner; it is drawn there when the resource loads. 0 for every other row.
int32_t DrawPinnedBadge(int32_t id, QPainter& painter, const QRect& rect);

}  // namespace tolvane
