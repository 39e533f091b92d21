// Drawing of the result tree: each file node carries a bar from the left edge whose length is
// the file's progress, in the colour of its state, under the node's text. Match nodes are drawn
// as they are. Every row is 30 pixels high.
// UI thread only; the delegate reads the file states under their lock.
#pragma once

#include <QColor>
#include <QRect>
#include <QStyledItemDelegate>
#include <cstdint>

#include "plugins/contentscan/file_state_table.h"

namespace tolvane::contentscan {

inline constexpr int kTreeRowHeight = 30;

// The bar of a file at `percent`: from x = 0, the row's height, (row width x percent / 100)
// wide (truncated). An empty rectangle at 0 %.
QRect ProgressBarRect(const QRect& row, double percent);

// A kit colour (0x00BBGGRR) as an opaque colour.
QColor KitColour(uint32_t colour);

class ResultTreeDelegate : public QStyledItemDelegate {
  public:
    ResultTreeDelegate(FileStateTable& states, QObject* parent)
        : QStyledItemDelegate(parent), states_(states) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    FileStateTable& states_;
};

}  // namespace tolvane::contentscan
