// VirtualListView: a list view for rows of one fixed height, whatever their number. Every row's
// place follows from its position, so giving the view millions of rows costs nothing (no
// per-row layout or memory, unlike QListView) and painting touches only the rows on screen.
// Selection, keyboard movement, scrolling and delegates are Qt's own.
//
// Layout files name it by the class name "VirtualListView". Not thread-safe: UI thread only.
#pragma once

#include <QAbstractItemView>

namespace tolvane {

class VirtualListView : public QAbstractItemView {
    Q_OBJECT

  public:
    explicit VirtualListView(QWidget* parent = nullptr);

    // Height of every row in pixels (at least 1).
    void SetRowHeight(int height);
    int RowHeight() const { return rowHeight_; }
    // The row under the mouse as last seen over the list; -1 when none.
    int HoverRow() const { return hoverRow_; }
    // The row at a point of the viewport; -1 when none.
    int RowAt(const QPoint& point) const;
    // First and last row at least partly on screen; last < first when none.
    std::pair<int, int> VisibleRows() const;
    // Lays the view out for its model now (the scroll range after a new row count), where Qt
    // would wait for the next paint: laid out inside that paint, the view asks for another.
    void LayOutNow() { executeDelayedItemsLayout(); }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    // Typing in the list searches nothing: a search over millions of rows would stall the UI.
    void keyboardSearch(const QString&) override {}

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    // Rows added behind the others: only the scroll bar changes, nothing on screen is redrawn.
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    int Rows() const;
    void SetHoverRow(int row);

    int rowHeight_ = 20;
    int hoverRow_ = -1;
};

}  // namespace tolvane
