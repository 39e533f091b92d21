// VirtualList: the result list's behaviour on a VirtualListView. The list holds a row count and
// nothing else; whenever a row comes on screen the owner fills it (a ListItem with one cell per
// object of the row template) and whenever it is drawn the owner may paint its background.
// Items exist only for rows on screen and are made again after RefreshData, so the owner's
// data is read fresh; a refresh keeps the selection and the scroll position, a new row count
// clears the selection.
//
// The owner's handlers run on the UI thread from inside the view's events, the item handlers from
// inside a paint: they must not run an event loop (a box) or call back into code that may. A
// paint holds the item and the row template it draws, so a new row count, a refresh or a new
// template during it frees neither under it. Not thread-safe: UI thread only. Not copyable;
// destroy it before its view.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QItemSelection>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "uikit/row_template.h"

class QPainter;

namespace tolvane {

class VirtualListView;

// What one object of a visible row shows.
struct ListCell {
    int32_t id = 0;
    TemplateObjectKind kind = TemplateObjectKind::Text;
    QImage image;  // image objects
    QString text;  // the other kinds
    QColor color = Qt::black;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;  // the template object's
    // When set, draws the cell in place of the plain text (for example with highlighted parts).
    std::function<void(QPainter& painter, const QRect& rect, const ListCell& cell)> paint;
};

// One row while it is on screen.
struct ListItem {
    int32_t row = -1;
    // The before-creation handler may name another row template for this row.
    QString templateFile;
    std::vector<ListCell> cells;  // one per template object, in id order
    // The cell of template object `id`; null when the row's template has none.
    ListCell* Object(int32_t id);
};

// Row states as the draw handler sees them.
enum ListItemState : int32_t { kItemNormal = 0, kItemUnderMouse = 1, kItemSelected = 2 };

struct ListItemDraw {
    int32_t row = -1;
    QRect rect;  // the row's rectangle in the painter's coordinates
    int32_t state = kItemNormal;
};

class VirtualList {
  public:
    explicit VirtualList(VirtualListView* view);
    ~VirtualList();
    VirtualList(const VirtualList&) = delete;
    VirtualList& operator=(const VirtualList&) = delete;

    VirtualListView* View() const { return view_; }

    // The row template of every row; false (and no template) when the file does not give one.
    bool SetItemTemplateXml(const QString& path);
    bool HasItemTemplate() const { return template_ != nullptr; }
    void SetItemHeight(int32_t height);

    // Sets the number of rows; the selection is cleared and every item made again.
    void SetVirtualRowCount(int32_t count);
    // Adds rows behind the existing ones up to `count`: items, selection and scroll position stay
    // and nothing on screen is redrawn. A smaller count is SetVirtualRowCount.
    void GrowVirtualRowCount(int32_t count);
    int32_t RowCount() const;
    // Makes every visible item again and redraws; selection and scroll position stay.
    void RefreshData();
    // Redraws only the cell of object `id` of a row on screen (after that cell alone changed);
    // the whole row when its template has no such object.
    void RedrawCell(int32_t row, int32_t id);

    // The selected row: the current row when it is selected, else the first selected; -1 none.
    int32_t GetSelectItem() const;
    // The selected rows in ascending order.
    std::vector<int32_t> GetSelectAll() const;
    int32_t GetSelectCount() const;
    // Adds a row to the selection and makes it the current row; rows outside the list are
    // ignored.
    void SetSelectItem(int32_t row);
    // SetSelectItem for each row in turn, done as one change: the rows join the selection as
    // ranges of neighbours and the last one in the list becomes the current row. Restoring a
    // selection of a million rows costs one pass, where a row at a time grows quadratically.
    void SetSelectItems(const std::vector<int32_t>& rows);
    // The selection becomes exactly these rows, in one change, and `current` (when it is among
    // them) the current row, else the last of them in the list.
    void SetSelection(const std::vector<int32_t>& rows, int32_t current = -1);
    void ClearSelection();
    void SelectAll();
    // Scrolls so that the row is on screen.
    void VisibleItem(int32_t row);
    // The row under the mouse; -1 when none.
    int32_t GetItemMouseStay() const;
    // The cell of object `id` of a row on screen; null when the row is not on screen or its
    // template has no such object.
    ListCell* GetTemplateObject(int32_t row, int32_t id);
    // The item of a row on screen, shared: it stays valid for its holder even when the list makes
    // its items again; null when the row has no item now.
    std::shared_ptr<ListItem> ItemOnScreen(int32_t row) const;
    // Redraws a row on screen (after its item changed).
    void RedrawRow(int32_t row);

    // Handlers, all optional. A handler returning true has handled the event: the list then
    // does nothing of its own for it.
    std::function<bool(ListItem& item)> onTemplateCreate;  // before the row's cells exist
    std::function<void(ListItem& item)> onTemplateCreated;  // fill the cells
    std::function<bool(QPainter& painter, const ListItemDraw& draw)> onItemDraw;  // background
    std::function<QString(int32_t row)> rowText;  // the row as text (copied with Ctrl+C)
    std::function<void()> onLeftButtonUp;         // after the list handled the release
    // After every change of the selection, by the user or by the calls above; not when a new
    // row count clears it.
    std::function<void()> onSelectionChanged;
    std::function<bool()> onRightButtonDown;
    std::function<void()> onRightButtonUp;
    std::function<void()> onDoubleClick;  // after the list handled the double click
    std::function<bool(int32_t keyCode)> onKeyUp;  // key codes of uikit/key_codes.h
    // Up, Down and letter keys are left to onKeyUp: the list does not act on their presses.

  private:
    class Model;
    class Delegate;
    class Filter;
    friend class Delegate;
    friend class Filter;

    std::shared_ptr<ListItem> ItemFor(int32_t row);
    // The rows inside the list, sorted, as ranges of neighbours; `current` becomes the last row
    // inside when it is not among them.
    QItemSelection RangesOf(const std::vector<int32_t>& rows, int32_t& current) const;
    // The selected rows as ascending, disjoint (first, last) ranges.
    std::vector<std::pair<int32_t, int32_t>> SelectedRanges() const;
    std::shared_ptr<RowTemplate> TemplateFor(const ListItem& item);
    void DropItemsOffScreen();

    VirtualListView* view_;
    std::unique_ptr<Model> model_;
    std::unique_ptr<Delegate> delegate_;
    std::unique_ptr<Filter> filter_;
    std::shared_ptr<RowTemplate> template_;
    std::map<QString, std::shared_ptr<RowTemplate>> otherTemplates_;
    std::unordered_map<int32_t, std::shared_ptr<ListItem>> items_;
};

}  // namespace tolvane
