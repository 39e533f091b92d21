/*
 * Draws the rows of the result tree. For a top-level (file) node, paint looks up the file's state
 * by the node's display text, fills a bar in the state's colour from x = 0, and only then lets the
 * base delegate draw the text over it. sizeHint keeps the base width but fixes every row's height.
 */
#include "plugins/contentscan/result_tree.h"

#include <QPainter>
#include <cmath>

namespace tolvane::contentscan {

QRect ProgressBarRect(const QRect& row, double percent) {
    // A progress within a millionth of zero, either side, gives an empty rectangle, so paint fills
    // nothing.
    if (std::fabs(percent) <= 0.000001) return {};
    // Example: a 400-pixel row at 33.3 % gives 133.2, truncated to 133 pixels wide.
    const int width = static_cast<int>(static_cast<double>(row.width()) * percent / 100.0);
    return QRect(0, row.top(), width, row.height());
}

QColor KitColour(uint32_t colour) {
    // The low byte is red, the next green, the third blue; the top byte is ignored and alpha is
    // always 255, so 0x0000FF00 is opaque green.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF), 255);
}

void ResultTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    if (!index.parent().isValid()) {
        // A file node's text is its path, the key of its state.
        const std::u16string path = index.data(Qt::DisplayRole).toString().toStdU16String();
        // The state is copied out inside With, so the drawing below works on the copy and not on
        // the shared entry.
        const FileState state = states_.With(path, [](FileState& s) { return s; });
        const QRect bar = ProgressBarRect(option.rect, state.progress);
        if (!bar.isEmpty()) painter->fillRect(bar, KitColour(state.colour));
    }
    // Called after the fill so the text lands on top of the bar.
    QStyledItemDelegate::paint(painter, option, index);
}

QSize ResultTreeDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kTreeRowHeight);
    return size;
}

}  // namespace tolvane::contentscan
