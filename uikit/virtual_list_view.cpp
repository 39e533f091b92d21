/*
 * Implements a list view whose rows all share one height, so a row's place is its index times the
 * height minus the scroll bar value, with no per-row layout. RowAt, VisibleRows and visualRect
 * convert between pixels and rows; painting, rubber-band selection, selection regions and hover
 * repaints all go through them, so their work scales with the screen rather than the row count.
 * The scroll bar value is the vertical offset, and updateGeometries derives its range from the row
 * count, so it must run after the count changes before scrolling is right. hoverRow_ is kept by
 * mouse moves and cleared when the mouse leaves.
 */
#include "uikit/virtual_list_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

namespace tolvane {

// Mouse tracking delivers moves with no button pressed, which is what keeps hoverRow_ current.
VirtualListView::VirtualListView(QWidget* parent) : QAbstractItemView(parent) {
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectRows);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Every row computation divides by rowHeight_, hence the floor of 1; the scroll range depends on
// the height, so it is recomputed here.
void VirtualListView::SetRowHeight(int height) {
    rowHeight_ = std::max(1, height);
    updateGeometries();
    viewport()->update();
}

int VirtualListView::Rows() const {
    return model() != nullptr ? model()->rowCount(rootIndex()) : 0;
}

int VirtualListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

// The sum is taken in 64 bits so a large offset cannot overflow. Example: y 110, offset 0, height
// 50 gives row 2; a row past the model gives -1.
int VirtualListView::RowAt(const QPoint& point) const {
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width()) return -1;
    const int64_t row = (static_cast<int64_t>(point.y()) + verticalOffset()) / rowHeight_;
    return row < Rows() ? static_cast<int>(row) : -1;
}

// Example: offset 120, viewport 200, height 50 gives first 2 and last (120+199)/50 = 6, capped at
// the last row.
std::pair<int, int> VirtualListView::VisibleRows() const {
    const int rows = Rows();
    if (rows == 0) return {0, -1};
    const int first = verticalOffset() / rowHeight_;
    const int64_t last = (static_cast<int64_t>(verticalOffset()) + viewport()->height() - 1) /
                         rowHeight_;
    return {first, static_cast<int>(std::min<int64_t>(last, rows - 1))};
}

QRect VirtualListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    // A row's top can exceed int for millions of rows, so it is computed in 64 bits and rows far
    // off screen get an empty rect instead of a wrapped position.
    const int64_t top = static_cast<int64_t>(index.row()) * rowHeight_ - verticalOffset();
    if (top < INT_MIN / 2 || top > INT_MAX / 2) return {};
    return QRect(0, static_cast<int>(top), viewport()->width(), rowHeight_);
}

// Targets are computed in 64 bits, then clamped to non-negative int before reaching the scroll
// bar. Example: EnsureVisible for row 10, height 50, viewport 200, offset 0: bottom 550 > 200, so
// the target is 350.
void VirtualListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) return;
    const int64_t top = static_cast<int64_t>(index.row()) * rowHeight_;
    const int64_t bottom = top + rowHeight_;
    const int64_t height = viewport()->height();
    const int64_t value = verticalOffset();
    int64_t target = value;
    switch (hint) {
        case PositionAtTop:
            target = top;
            break;
        case PositionAtBottom:
            target = bottom - height;
            break;
        case PositionAtCenter:
            target = top - (height - rowHeight_) / 2;
            break;
        case EnsureVisible:
            if (top < value) {
                target = top;
            } else if (bottom > value + height) {
                target = bottom - height;
            }
            break;
    }
    verticalScrollBar()->setValue(static_cast<int>(std::clamp<int64_t>(target, 0, INT_MAX)));
}

QModelIndex VirtualListView::indexAt(const QPoint& point) const {
    const int row = RowAt(point);
    return row < 0 ? QModelIndex() : model()->index(row, 0, rootIndex());
}

// With no current row every action lands on row 0; a page is the whole rows fitting the viewport,
// at least 1; unlisted actions keep the current row.
QModelIndex VirtualListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int rows = Rows();
    if (rows == 0) return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return model()->index(0, 0, rootIndex());
    const int page = std::max(1, viewport()->height() / rowHeight_);
    int row = current.row();
    switch (action) {
        case MoveUp:
        case MovePrevious:
            --row;
            break;
        case MoveDown:
        case MoveNext:
            ++row;
            break;
        case MovePageUp:
            row -= page;
            break;
        case MovePageDown:
            row += page;
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = rows - 1;
            break;
        default:
            break;
    }
    return model()->index(std::clamp(row, 0, rows - 1), 0, rootIndex());
}

void VirtualListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    const int rows = Rows();
    if (rows == 0 || selectionModel() == nullptr) return;
    const QRect r = rect.normalized();
    const int64_t offset = verticalOffset();
    const int64_t first = std::max<int64_t>(0, (r.top() + offset) / rowHeight_);
    const int64_t last = std::min<int64_t>(rows - 1, (r.bottom() + offset) / rowHeight_);
    // An empty selection is still passed with the flags so that a clearing flag still takes effect
    // when the rectangle covers no row.
    if (first > last) {
        selectionModel()->select(QItemSelection(), flags);
        return;
    }
    const QItemSelection selection(model()->index(static_cast<int>(first), 0, rootIndex()),
                                   model()->index(static_cast<int>(last), 0, rootIndex()));
    selectionModel()->select(selection, flags);
}

// Each range is clipped to the visible rows and becomes one rectangle, so a range of millions of
// rows costs one rect.
QRegion VirtualListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const auto [first, last] = VisibleRows();
    for (const QItemSelectionRange& range : selection) {
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top > bottom) continue;
        const QRect a = visualRect(model()->index(top, 0, rootIndex()));
        const QRect b = visualRect(model()->index(bottom, 0, rootIndex()));
        region += a.united(b);
    }
    return region;
}

// Rows outside the event's region are skipped; the delegate learns selection, hover and focus only
// through option.state.
void VirtualListView::paintEvent(QPaintEvent* event) {
    if (model() == nullptr || itemDelegate() == nullptr) return;
    QPainter painter(viewport());
    const auto [first, last] = VisibleRows();
    const QModelIndex current = currentIndex();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        if (!event->region().intersects(option.rect)) continue;
        if (selectionModel() != nullptr && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (row == hoverRow_) option.state |= QStyle::State_MouseOver;
        if (index == current && hasFocus()) option.state |= QStyle::State_HasFocus;
        itemDelegate()->paint(&painter, option, index);
    }
}

// One row per single step and one viewport per page step.
void VirtualListView::updateGeometries() {
    const int64_t content = static_cast<int64_t>(Rows()) * rowHeight_;
    const int64_t maximum = std::max<int64_t>(0, content - viewport()->height());
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<int64_t>(maximum, INT_MAX)));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(rowHeight_);
    QAbstractItemView::updateGeometries();
}

// The base handler alone would leave the scroll range short of the new rows.
void VirtualListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
}

// Only the old and new hover rows are repainted; -1 and rows past the end are skipped.
void VirtualListView::SetHoverRow(int row) {
    if (row == hoverRow_) return;
    const int old = hoverRow_;
    hoverRow_ = row;
    for (const int r : {old, row}) {
        if (r >= 0 && r < Rows()) viewport()->update(visualRect(model()->index(r, 0, rootIndex())));
    }
}

void VirtualListView::mouseMoveEvent(QMouseEvent* event) {
    SetHoverRow(RowAt(event->position().toPoint()));
    QAbstractItemView::mouseMoveEvent(event);
}

// Without this a row would stay highlighted after the mouse leaves the viewport.
bool VirtualListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) SetHoverRow(-1);
    return QAbstractItemView::viewportEvent(event);
}

}  // namespace tolvane
