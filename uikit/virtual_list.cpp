/*
 * Joins a VirtualListView to a model whose rows exist only as a count, a delegate that paints each
 * row from a row template's cells, and one filter that turns the view's key and mouse events into
 * the owner's handlers. A row's item (its set of cells) is built lazily by ItemFor when the row is
 * painted. Items are kept in items_ by row number and dropped at each viewport paint for rows off
 * screen, and wholesale when the count is reset, the template changes or the data is refreshed.
 * Selections are read and written through Qt's selection model as sorted, merged row ranges.
 */
#include "uikit/virtual_list.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <set>

#include "uikit/key_codes.h"
#include "uikit/virtual_list_view.h"

namespace tolvane {

// Linear search returning the first cell with that id, or null. The pointer lasts while the item
// keeps its cells and stays cached.
ListCell* ListItem::Object(int32_t id) {
    for (ListCell& cell : cells) {
        if (cell.id == id) return &cell;
    }
    return nullptr;
}

// The rows as Qt sees them: a count, and the row's text for the roles that ask for text.
class VirtualList::Model final : public QAbstractListModel {
  public:
    explicit Model(VirtualList& list) : list_(list) {}

    // A flat list: only the invisible root has rows.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : count_; }

    QVariant data(const QModelIndex& index, int role) const override {
        // No text is stored; each DisplayRole request asks the owner's rowText again. Every other
        // role gets an empty value.
        if (!index.isValid() || index.row() >= count_) return {};
        if (role == Qt::DisplayRole && list_.rowText) return list_.rowText(index.row());
        return {};
    }

    // A reset. A negative count becomes zero, and every cached item is dropped because a row
    // number may now stand for other data.
    void SetCount(int32_t count) {
        beginResetModel();
        count_ = std::max(0, count);
        list_.items_.clear();
        endResetModel();
    }

    // Growing inserts rows at the end and keeps cached items, since existing rows keep their
    // numbers. Shrinking falls back to a full reset. For example, with 10 rows, Grow(15) inserts
    // rows 10 to 14, while Grow(4) resets to 4 rows and clears all items.
    void Grow(int32_t count) {
        if (count < count_) {
            SetCount(count);
            return;
        }
        if (count == count_) return;
        beginInsertRows(QModelIndex(), count_, count - 1);
        count_ = count;
        endInsertRows();
    }

    // An inverted range, or one reaching past the count, emits nothing.
    void Changed(int32_t first, int32_t last) {
        if (first <= last && last < count_) emit dataChanged(index(first), index(last));
    }

    int32_t Count() const { return count_; }

  private:
    VirtualList& list_;
    int32_t count_ = 0;
};

// Draws a row: the owner's background (or a plain one), then each cell of the row's template.
class VirtualList::Delegate final : public QStyledItemDelegate {
  public:
    explicit Delegate(VirtualList& list) : list_(list) {}

    // Every row reports the view's one row height, whatever its content.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(1, list_.view_->RowHeight());
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int32_t row = index.row();
        ListItemDraw draw;
        draw.row = row;
        draw.rect = option.rect;
        // Selected wins when a row is both selected and under the mouse.
        draw.state = (option.state & QStyle::State_Selected)    ? kItemSelected
                     : (option.state & QStyle::State_MouseOver) ? kItemUnderMouse
                                                                : kItemNormal;
        painter->save();
        // onItemDraw returning true means the owner drew the background itself. The save and
        // restore keep its pen, brush or clip from reaching the cells painted afterwards.
        const bool handled = list_.onItemDraw && list_.onItemDraw(*painter, draw);
        painter->restore();
        if (!handled) {
            const QColor background = draw.state == kItemSelected
                                          ? option.palette.color(QPalette::Highlight)
                                          : option.palette.color(QPalette::Base);
            painter->fillRect(option.rect, background);
        }

        // Held here: a handler that the item's making runs may leave the list with new items or
        // a new template; this row is drawn as it was made.
        const std::shared_ptr<ListItem> item = list_.ItemFor(row);
        // With neither an item template nor a list template, the row is drawn as the model's
        // display text, inset 6 pixels on each side.
        const std::shared_ptr<RowTemplate> rowTemplate = list_.TemplateFor(*item);
        if (rowTemplate == nullptr) {
            painter->save();
            painter->setPen(option.palette.color(QPalette::Text));
            painter->drawText(option.rect.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        // Layout gives cell rectangles relative to a row of this size; each is moved to the row's
        // place on screen. A cell whose id has no rectangle is not drawn.
        const std::map<int32_t, QRect>& rects = rowTemplate->Layout(option.rect.size());
        for (const ListCell& cell : item->cells) {
            const auto place = rects.find(cell.id);
            if (place == rects.end()) continue;
            const QRect rect = place->second.translated(option.rect.topLeft());
            painter->save();
            // The clip keeps a cell's painting from spilling into its neighbours.
            painter->setClipRect(rect);
            PaintCell(*painter, rect, cell);
            painter->restore();
        }
    }

  private:
    // The cell's own paint callback overrides the rest. An image is scaled to fit while keeping
    // its aspect ratio, then centred: a 100x50 image in a 40x40 rectangle becomes 40x20, placed 10
    // pixels down. Text is elided in the middle to fit the width.
    static void PaintCell(QPainter& painter, const QRect& rect, const ListCell& cell) {
        if (cell.paint) {
            cell.paint(painter, rect, cell);
            return;
        }
        if (cell.kind == TemplateObjectKind::Image) {
            if (cell.image.isNull()) return;
            const QSize size = cell.image.size().scaled(rect.size(), Qt::KeepAspectRatio);
            const QRect target(rect.x() + (rect.width() - size.width()) / 2,
                               rect.y() + (rect.height() - size.height()) / 2, size.width(),
                               size.height());
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, cell.image);
            return;
        }
        if (cell.text.isEmpty()) return;
        painter.setFont(cell.font);
        painter.setPen(cell.color);
        const QString shown =
            painter.fontMetrics().elidedText(cell.text, Qt::ElideMiddle, rect.width());
        painter.drawText(rect, cell.alignment | Qt::TextSingleLine, shown);
    }

    VirtualList& list_;
};

// The view's key and mouse events, turned into the list's handlers.
class VirtualList::Filter final : public QObject {
  public:
    explicit Filter(VirtualList& list) : list_(list) {}

    // One filter watches both the view and its viewport. Viewport events are mouse and paint
    // events, and go to ViewportEvent; the view's own events are key and input-method events.
    bool eventFilter(QObject* watched, QEvent* event) override {
        VirtualListView* view = list_.view_;
        if (watched == view->viewport()) return ViewportEvent(event);
        if (watched != view) return false;
        switch (event->type()) {
            case QEvent::KeyPress: {
                auto* key = static_cast<QKeyEvent*>(event);
                const int32_t code = KitKeyCode(*key);
                // The press is recorded so that the matching release can be told apart from one
                // whose press went elsewhere.
                pressed_.insert(code);
                // Returning true consumes the press, so the view's own key handling never acts on
                // up, down, or letter codes without Ctrl or Alt.
                const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
                // Up and down move on release (the owner's key handler); letters do nothing.
                return code == kKeyUp || code == kKeyDown || (!command && code >= kKeyA && code <= 90);
            }
            case QEvent::KeyRelease: {
                auto* key = static_cast<QKeyEvent*>(event);
                const int32_t code = KitKeyCode(*key);
                // A key pressed elsewhere is not the list's: Enter that chose a menu item or
                // answered a box comes up here once the focus is back, and must open nothing.
                if (pressed_.erase(code) == 0) return false;
                // The owner's answer decides whether the view also gets the release.
                return list_.onKeyUp && list_.onKeyUp(code);
            }
            case QEvent::InputMethod:
                // Composed text belongs elsewhere: the owner moves the focus, the text follows.
                if (list_.onKeyUp && list_.onKeyUp(kKeyInputMethod)) {
                    // When onKeyUp takes kKeyInputMethod, the same event is forwarded to whichever
                    // widget now has the focus. The view itself never gets it, and if the focus
                    // stayed on the view the event is simply swallowed.
                    QWidget* focus = QApplication::focusWidget();
                    if (focus != nullptr && focus != view) QApplication::sendEvent(focus, event);
                    return true;
                }
                return false;
            default:
                return false;
        }
    }

  private:
    bool ViewportEvent(QEvent* event) {
        switch (event->type()) {
            case QEvent::Paint:
                // Before the delegate paints, the cache is trimmed to the visible rows, so items_
                // holds about a screenful. A row scrolled back into view is built again through
                // onTemplateCreate.
                list_.DropItemsOffScreen();
                return false;
            case QEvent::MouseButtonPress: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                // The owner's return value decides whether the view also sees the right-button
                // press.
                if (mouse->button() == Qt::RightButton && list_.onRightButtonDown)
                    return list_.onRightButtonDown();
                return false;
            }
            case QEvent::MouseButtonRelease: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                // Left release and double click are deferred. Right release runs at once, and the
                // event still reaches the view.
                if (mouse->button() == Qt::LeftButton) Later(list_.onLeftButtonUp);
                if (mouse->button() == Qt::RightButton && list_.onRightButtonUp)
                    list_.onRightButtonUp();
                return false;
            }
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() == Qt::LeftButton) Later(list_.onDoubleClick);
                return false;
            }
            default:
                return false;
        }
    }

    // Runs a handler once the view has handled the event itself (its selection is then set).
    void Later(const std::function<void()>& handler) {
        if (!handler) return;
        // Queued to the filter, so the call is dropped if the filter is destroyed first. The
        // handler is captured by value, so a later change of the list's handler does not alter a
        // call already queued.
        QMetaObject::invokeMethod(this, [handler] { handler(); }, Qt::QueuedConnection);
    }

    VirtualList& list_;
    std::set<int32_t> pressed_;  // keys pressed while the list had the focus, not yet released
};

// The selection connection must follow setModel, which gives the view its selection model. The
// filter is the connection's context, so the connection ends with the filter.
VirtualList::VirtualList(VirtualListView* view)
    : view_(view),
      model_(std::make_unique<Model>(*this)),
      delegate_(std::make_unique<Delegate>(*this)),
      filter_(std::make_unique<Filter>(*this)) {
    view_->setModel(model_.get());
    QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, filter_.get(),
                     [this] {
                         if (onSelectionChanged) onSelectionChanged();
                     });
    view_->setItemDelegate(delegate_.get());
    view_->setAttribute(Qt::WA_InputMethodEnabled, true);
    view_->installEventFilter(filter_.get());
    view_->viewport()->installEventFilter(filter_.get());
}

// Each attachment is undone before the members die, so the view is never left holding a deleted
// model, delegate or filter.
VirtualList::~VirtualList() {
    view_->removeEventFilter(filter_.get());
    view_->viewport()->removeEventFilter(filter_.get());
    view_->setItemDelegate(nullptr);
    view_->setModel(nullptr);
}

// The template is replaced even when loading fails, leaving it null. Cached items were built from
// the old template, so they are dropped. When false is returned, rows without a template of their
// own are drawn as plain text.
bool VirtualList::SetItemTemplateXml(const QString& path) {
    template_ = RowTemplate::Load(path);
    items_.clear();
    view_->viewport()->update();
    return template_ != nullptr;
}

void VirtualList::SetItemHeight(int32_t height) {
    view_->SetRowHeight(height);
}

void VirtualList::SetVirtualRowCount(int32_t count) {
    model_->SetCount(count);
    view_->LayOutNow();
}

void VirtualList::GrowVirtualRowCount(int32_t count) {
    model_->Grow(count);
    view_->LayOutNow();
}

int32_t VirtualList::RowCount() const {
    return model_->Count();
}

void VirtualList::RefreshData() {
    // Clearing the cache makes every row rebuild through onTemplateCreate at its next paint,
    // picking up the new data.
    items_.clear();
    // Only the rows on screen are told: the view works out what to repaint row by row over the
    // range it is given, which over millions of rows took longer than the repaint itself.
    const auto [first, last] = view_->VisibleRows();
    model_->Changed(first, last);
    view_->viewport()->update();
}

// Only the cell's rectangle is repainted when the row has a cached item whose template lays out
// that id. Otherwise the whole row is repainted, as for a row never painted, which has no item.
void VirtualList::RedrawCell(int32_t row, int32_t id) {
    if (row < 0 || row >= RowCount()) return;
    const QRect rowRect = view_->visualRect(model_->index(row));
    const auto found = items_.find(row);
    const std::shared_ptr<RowTemplate> rowTemplate =
        found != items_.end() ? TemplateFor(*found->second) : nullptr;
    if (rowTemplate != nullptr) {
        const std::map<int32_t, QRect>& rects = rowTemplate->Layout(rowRect.size());
        if (const auto cell = rects.find(id); cell != rects.end()) {
            view_->viewport()->update(cell->second.translated(rowRect.topLeft()));
            return;
        }
    }
    view_->viewport()->update(rowRect);
}

// The current row when it is selected, else the lowest selected row, and -1 when nothing is
// selected.
int32_t VirtualList::GetSelectItem() const {
    const QItemSelectionModel* selection = view_->selectionModel();
    if (selection == nullptr) return -1;
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isSelected(current)) return current.row();
    const auto ranges = SelectedRanges();
    return ranges.empty() ? -1 : ranges.front().first;
}

// Example: the ranges (5,7), (2,3), (6,9), (4,4) sort to (2,3), (4,4), (5,7), (6,9). Ranges that
// touch are merged as well as those that overlap: 4 <= 3+1 gives (2,4), 5 <= 5 gives (2,7), and 6
// <= 8 gives (2,9).
std::vector<std::pair<int32_t, int32_t>> VirtualList::SelectedRanges() const {
    std::vector<std::pair<int32_t, int32_t>> ranges;
    const QItemSelectionModel* selection = view_->selectionModel();
    if (selection == nullptr) return ranges;
    for (const QItemSelectionRange& range : selection->selection())
        ranges.emplace_back(range.top(), range.bottom());
    std::sort(ranges.begin(), ranges.end());
    // A selection may hold overlapping ranges: merge them, so each row counts once.
    std::vector<std::pair<int32_t, int32_t>> merged;
    for (const auto& range : ranges) {
        if (!merged.empty() && range.first <= merged.back().second + 1) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

// One entry per selected row, in ascending order, so a large selection gives a large vector.
std::vector<int32_t> VirtualList::GetSelectAll() const {
    std::vector<int32_t> rows;
    for (const auto& [top, bottom] : SelectedRanges()) {
        for (int32_t row = top; row <= bottom; ++row)
            rows.push_back(row);
    }
    return rows;
}

// Summed in 64 bits; the selected rows 0 to 9 and 20 to 24 give 15.
int32_t VirtualList::GetSelectCount() const {
    int64_t count = 0;
    for (const auto& [top, bottom] : SelectedRanges())
        count += static_cast<int64_t>(bottom) - top + 1;
    return static_cast<int32_t>(count);
}

void VirtualList::SetSelectItem(int32_t row) {
    if (row < 0 || row >= RowCount()) return;
    const QModelIndex index = model_->index(row);
    // Select adds the row to the selection rather than replacing it, and also makes the row
    // current.
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select);
}

// Rows out of range are skipped. current is kept if it is among the remaining rows; otherwise it
// becomes the last in-range row in the given order, or -1 when there is none. Sorted rows that
// repeat or follow one another form one range: {7,3,4,4,9} with current 5 gives the ranges 3 to 4,
// 7, and 9, and current becomes 9.
QItemSelection VirtualList::RangesOf(const std::vector<int32_t>& rows, int32_t& current) const {
    std::vector<int32_t> inside;
    inside.reserve(rows.size());
    bool currentInside = false;
    int32_t last = -1;
    for (const int32_t row : rows) {
        if (row < 0 || row >= RowCount()) continue;
        inside.push_back(row);
        last = row;
        if (row == current) currentInside = true;
    }
    if (!currentInside) current = last;
    std::sort(inside.begin(), inside.end());
    QItemSelection selection;
    for (size_t i = 0; i < inside.size();) {
        size_t end = i;
        while (end + 1 < inside.size() && inside[end + 1] <= inside[end] + 1) ++end;
        selection.append(QItemSelectionRange(model_->index(inside[i]), model_->index(inside[end])));
        i = end + 1;
    }
    return selection;
}

void VirtualList::SetSelectItems(const std::vector<int32_t>& rows) {
    int32_t current = -1;
    const QItemSelection selection = RangesOf(rows, current);
    // Nothing happens when no given row is in range. The current index is moved with NoUpdate, so
    // moving it leaves the selection unchanged.
    if (selection.isEmpty()) return;
    QItemSelectionModel* model = view_->selectionModel();
    model->select(selection, QItemSelectionModel::Select);
    model->setCurrentIndex(model_->index(current), QItemSelectionModel::NoUpdate);
}

void VirtualList::SetSelection(const std::vector<int32_t>& rows, int32_t current) {
    const QItemSelection selection = RangesOf(rows, current);
    QItemSelectionModel* model = view_->selectionModel();
    // An empty or entirely out-of-range list clears the selection but leaves the current index as
    // it was.
    if (selection.isEmpty()) {
        model->clearSelection();
        return;
    }
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    model->setCurrentIndex(model_->index(current), QItemSelectionModel::NoUpdate);
}

void VirtualList::ClearSelection() {
    view_->selectionModel()->clearSelection();
}

void VirtualList::SelectAll() {
    if (RowCount() == 0) return;
    // One range covering every row, rather than one per row.
    view_->selectionModel()->select(
        QItemSelection(model_->index(0), model_->index(RowCount() - 1)),
        QItemSelectionModel::Select);
}

void VirtualList::VisibleItem(int32_t row) {
    if (row < 0 || row >= RowCount()) return;
    view_->scrollTo(model_->index(row));
}

int32_t VirtualList::GetItemMouseStay() const {
    // A hover row at or past the row count gives -1.
    return view_->HoverRow() < RowCount() ? view_->HoverRow() : -1;
}

// Only rows with a cached item, that is, painted and still on screen, have cells; every other row
// gives null.
ListCell* VirtualList::GetTemplateObject(int32_t row, int32_t id) {
    const auto found = items_.find(row);
    return found == items_.end() ? nullptr : found->second->Object(id);
}

std::shared_ptr<ListItem> VirtualList::ItemOnScreen(int32_t row) const {
    const auto found = items_.find(row);
    return found == items_.end() ? nullptr : found->second;
}

void VirtualList::RedrawRow(int32_t row) {
    if (row < 0 || row >= RowCount()) return;
    view_->viewport()->update(view_->visualRect(model_->index(row)));
}

// An empty templateFile means the list's template. Other files are cached by name together with
// their load result, even a failed one. A bad file is therefore loaded only once, and its rows
// fall back to the list's template.
std::shared_ptr<RowTemplate> VirtualList::TemplateFor(const ListItem& item) {
    if (item.templateFile.isEmpty()) return template_;
    auto found = otherTemplates_.find(item.templateFile);
    if (found == otherTemplates_.end())
        found = otherTemplates_.emplace(item.templateFile, RowTemplate::Load(item.templateFile)).first;
    return found->second ? found->second : template_;
}

std::shared_ptr<ListItem> VirtualList::ItemFor(int32_t row) {
    const auto found = items_.find(row);
    if (found != items_.end()) return found->second;
    const auto made = std::make_shared<ListItem>();
    // The item is stored before the owner's handlers run, so a handler asking for this row gets
    // this item instead of making a second one.
    items_[row] = made;
    ListItem& item = *made;
    item.row = row;
    // onTemplateCreate may set templateFile; returning false discards that choice, so the list's
    // template is used.
    if (onTemplateCreate && !onTemplateCreate(item)) item.templateFile.clear();
    if (const std::shared_ptr<RowTemplate> rowTemplate = TemplateFor(item)) {
        // One empty cell per template object, carrying its id, kind and alignment. The content is
        // left for onTemplateCreated to fill.
        for (const RowTemplate::Object& object : rowTemplate->Objects()) {
            ListCell cell;
            cell.id = object.id;
            cell.kind = object.kind;
            cell.alignment = object.alignment;
            item.cells.push_back(std::move(cell));
        }
    }
    if (onTemplateCreated) onTemplateCreated(item);
    return made;
}

void VirtualList::DropItemsOffScreen() {
    // The visible range is inclusive. An erased item that paint still holds through its shared_ptr
    // lives until that paint ends.
    const auto [first, last] = view_->VisibleRows();
    for (auto it = items_.begin(); it != items_.end();) {
        if (it->first < first || it->first > last) {
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace tolvane
