// The search window's list side: the search box's text into the query state, the notices into
// the list, the rows' cells from the engine's row accessors, and the selection kept by item.
#include "app/ui/search_window.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <unordered_map>

#include "app/core/query_globals.h"
#include "app/index/query/sort_and_rows.h"
#include "app/index/search_engine.h"
#include "app/index/table/file_table.h"
#include "app/pluginhost/row_events.h"
#include "app/results/result_list.h"
#include "app/ui/notification_popup.h"
#include "app/ui/result_menu.h"
#include "app/ui/row_drawing.h"
#include "app/ui/window_settings.h"
#include "platform/plain_text.h"
#include "uikit/kit_color.h"
#include "uikit/kit_text.h"
#include "uikit/virtual_list_view.h"
#include "util/number_text.h"

namespace tolvane {
namespace {

// The font of the row's texts (a substitute where the desktop lacks it).
constexpr std::u16string_view kRowFont = u"微软雅黑";

void SetHint(QLabel* hintBar, std::u16string_view text) {
    if (hintBar == nullptr) return;
    hintBar->setText(ToQString(text));
    hintBar->update();
}

// The id at a list position; false outside VisibleResultIds.
bool VisibleIdAt(int32_t position, int32_t& id) {
    std::lock_guard hold(VisibleResultIdsLock);
    if (position < 0 || position >= static_cast<int32_t>(VisibleResultIds.size())) return false;
    id = VisibleResultIds[static_cast<size_t>(position)];
    return true;
}

// What an item is, for the selection, as a 64-bit hash (a selection of a million rows keeps no
// texts): a record's folder and name, a plug-in row's mark and key; 0 once the record is gone or
// the row removed.
uint64_t SelectionKey(int32_t id) {
    std::u16string text;
    if (id < 0) {
        text = RowIdentity(id);
    } else {
        TableReadHold hold(FileTable.Lock());
        const MemTable& table = FileTable.Table();
        if (!table.IsLive(id)) return 0;
        text = DecimalText(table.GetInt32(id, FileFieldIndex.父索引));
        text += u'/';
        text += table.GetText(id, FileFieldIndex.名称);
    }
    if (text.empty()) return 0;
    return std::hash<std::u16string>{}(text) | 1;  // never 0
}

}  // namespace

void PostHintNotice(std::u16string_view text) {
    auto payload = std::make_unique<KeyValueTable>();
    payload->SetText(u"左下角提示", text);
    PostNotice(NoticeKind::Hints, std::move(payload));
}

void PostTitleNotice(std::u16string_view text) {
    auto payload = std::make_unique<KeyValueTable>();
    payload->SetText(u"修改为程序标题", text);
    PostNotice(NoticeKind::Title, std::move(payload));
}

std::u16string TitleForNotice(std::u16string_view text) {
    if (text.empty()) return u"Tolvane";
    return std::u16string(text) + u"  -  Tolvane";
}

void SearchWindow::OnQueryTextChanged() {
    if (searchBox_ == nullptr) return;
    // Line breaks come only by pasting; the one-line box shows them as blanks, so they become
    // blanks, and the search is for the text the user sees (a trailing one is then trimmed).
    if (QString shown = searchBox_->text(); shown.contains(u'\n') || shown.contains(u'\r')) {
        const int cursor = searchBox_->cursorPosition();
        shown.replace(u'\n', u' ').replace(u'\r', u' ');
        searchBox_->setText(shown);
        searchBox_->setCursorPosition(cursor);
    }
    const std::u16string text = searchBox_->text().toStdU16String();
    SetHint(hintBar_, u"正在搜索:" + text);
    // Only the text and the serial change here: the engine's query thread does the search.
    SetQueryText(text);
}

int32_t SearchWindow::SetSearchText(const char16_t* text) {
    const std::u16string value = text != nullptr ? std::u16string(text) : std::u16string();
    if (searchBox_ != nullptr) searchBox_->setText(ToQString(value));
    SetQueryText(value);
    if (searchBox_ != nullptr) searchBox_->update();
    return 0;
}

void SearchWindow::OnNotice(NoticeKind kind, std::unique_ptr<KeyValueTable> payload) {
    switch (kind) {
        case NoticeKind::Searching:
            if (resultRows_) resultRows_->SetVirtualRowCount(0);
            listRowCount_ = 0;
            showsFirstRows_ = false;
            if (hintBar_ != nullptr) hintBar_->setText(QStringLiteral("正在搜索..."));
            return;
        case NoticeKind::ClearList:
            // The selected items stay recorded: the results notice that follows may keep them.
            if (resultRows_) resultRows_->SetVirtualRowCount(0);
            listRowCount_ = 0;
            showsFirstRows_ = false;
            return;
        case NoticeKind::ResultsReady: {
            KeyValueTable values;
            if (payload) values = std::move(*payload);
            payload.reset();
            const int32_t count = values.GetInt(u"成员数");
            const bool scroll = values.GetBool(u"回到顶部");
            const int64_t elapsed = values.GetInt64(u"搜索耗时");
            const int32_t serial = values.GetInt(u"搜索指纹");
            // First rows shown ahead of the whole answer, which then only adds rows behind them:
            // what is on screen stays as it is, selection and place included.
            const bool firstRows = values.GetBool(u"首屏");
            const bool grows =
                values.GetBool(u"续接") && showsFirstRows_ && count >= listRowCount_;
            showsFirstRows_ = firstRows;
            // The same search answered again in a new order or filter keeps its selected items.
            const bool newSearch = scroll && serial != listedSerial_;
            if (newSearch) ForgetSelection();
            if (resultRows_) {
                if (grows) {
                    resultRows_->GrowVirtualRowCount(count);
                } else {
                    resultRows_->SetVirtualRowCount(count);
                }
            }
            listRowCount_ = count;
            if (serial != QuerySerial.load()) return;  // a stale search: only its row count
            listedSerial_ = serial;
            if (hintBar_ != nullptr && !firstRows) {
                values.SetText(u"搜索耗时", DoubleCellText(static_cast<double>(elapsed) / 1000.0));
                SetHint(hintBar_, values.FillTemplate(GetSearchDoneHintTemplate()));
            }
            if (count == 0 && !CopyQueryText().empty())
                SetHint(hintBar_, u"😞没有找到想要的资源哦..");
            if (grows) return;
            if (resultRows_) {
                if (newSearch) {
                    resultRows_->VisibleItem(0);
                } else {
                    RestoreSelection();
                    // A new order shows from its top, or where the selected row went.
                    if (scroll) resultRows_->VisibleItem(std::max(resultRows_->GetSelectItem(), 0));
                }
            }
            if (resultRows_) resultRows_->RefreshData();
            return;
        }
        case NoticeKind::RowIconReady: {
            if (!payload) return;
            if (payload->GetInt(u"搜索指纹") != QuerySerial.load()) return;
            const int32_t row = payload->GetInt(u"表项索引");
            // Plug-in rows coming or going within one search move the records down or up: the
            // icon belongs to its row only while that row still shows its record.
            int32_t id = 0;
            if (!VisibleIdAt(row, id) || !payload->HasKey(u"记录索引") || id != payload->GetInt(u"记录索引"))
                return;
            if (!resultRows_) return;
            ListCell* cell = resultRows_->GetTemplateObject(row, 1);
            if (cell == nullptr) return;  // the row is no longer on screen
            SetItemImage(cell, payload->GetBytes(u"图标"));
            // Only the icon changed: the row's texts stay as they are on screen.
            resultRows_->RedrawCell(row, 1);
            return;
        }
        case NoticeKind::Hints:
            if (payload) SetHint(hintBar_, payload->GetText(u"左下角提示"));
            return;
        case NoticeKind::Title:
            if (payload && mainWindow_) {
                mainWindow_->setWindowTitle(PlainWindowTitle(
                    ToQString(TitleForNotice(payload->GetText(u"修改为程序标题")))));
            }
            return;
        case NoticeKind::Popup:
            if (payload && mainWindow_) {
                ShowNotificationPopup(mainWindow_.get(), true, payload->GetText(u"标题"),
                                      payload->GetText(u"内容"), payload->GetInt(u"消息类型"),
                                      nullptr, u"", true, payload->GetBool(u"自动关闭"));
            }
            return;
    }
}

void SearchWindow::OnItemTemplateCreate(ListItem& item) {
    int32_t id = 0;
    if (!VisibleIdAt(item.row, id)) return;
    if (id < 0 && !item.templateFile.isEmpty()) {
        // The plug-in hears of the item once the paint that made it is over: its callback may call
        // any host function, a box (with its own event loop) or a new search among them, and
        // none of that may run inside a paint.
        if (resultRows_) {
            pendingItemEvents_.push_back({resultRows_->ItemOnScreen(item.row), id});
            if (pendingItemEvents_.size() == 1) {
                QMetaObject::invokeMethod(&later_, [this] { DeliverItemEvents(); },
                                          Qt::QueuedConnection);
            }
        }
        return;
    }
    const bool pluginRow = id < 0;
    SetItemImage(item.Object(1), engine_.GetRowIcon(id, item.row));
    SetItemText(item.Object(2), id, GetRowName(id), 0x000000, kRowFont, 10, 0, pluginRow);
    SetItemText(item.Object(3), id, GetRowDirectory(id), 0xC0C0C0, kRowFont, 8, 2, pluginRow);
    SetItemText(item.Object(5), id, GetRowTimeText(id), 0x000000, kRowFont, 10, 0, pluginRow);
    SetItemText(item.Object(4), id, GetRowSizeText(id), 0x000000, kRowFont, 10, 0, pluginRow);
}

void SearchWindow::DeliverItemEvents() {
    std::vector<PendingItemEvent> pending;
    pending.swap(pendingItemEvents_);
    const QPointer<QObject> alive(&later_);
    for (const PendingItemEvent& event : pending) {
        if (!resultRows_) return;
        // Only an item the list still shows, for the row it was made for: one made again since
        // has an event of its own.
        const std::shared_ptr<ListItem> item = event.item.lock();
        if (!item || resultRows_->ItemOnScreen(item->row) != item) continue;
        int32_t id = 0;
        if (!VisibleIdAt(item->row, id) || id != event.id) continue;
        FillExtraRowItem(QuerySerial.load(), id, item.get());
        if (!alive) return;  // the window went while the plug-in's callback ran
        if (resultRows_) resultRows_->RedrawRow(item->row);
    }
}

bool SearchWindow::OnItemDraw(QPainter& painter, const ListItemDraw& draw) {
    int32_t id = 0;
    // A position outside the list is drawn as a file row without badge.
    if (!VisibleIdAt(draw.row, id)) id = 0;
    DrawRowBackground(painter, draw, id < 0);
    DrawPinnedBadge(id, painter, draw.rect);
    return true;
}

void SearchWindow::OnSelectionChanged() {
    if (!resultRows_) return;
    if (resultRows_->GetSelectItem() == -1) return;
    const int32_t id = CurrentSelectedId();
    if (id != kNoResultId) NotifyRowSelected(id, QuerySerial.load());
    KeyValueTable values;
    values.SetInt(u"选择数量", resultRows_->GetSelectCount());
    PostHintNotice(values.FillTemplate(GetSelectionHintTemplate()));
}

void SearchWindow::OnListSelectionChanged() {
    if (restoringSelection_ || !resultRows_) return;
    selection_.clear();
    current_ = {kNoResultId, 0};
    const std::vector<int32_t> positions = resultRows_->GetSelectAll();
    const int32_t currentPosition = resultRows_->GetSelectItem();
    selection_.reserve(positions.size());
    {
        // The list's rows are the visible list's ids: read under its lock, never copied (they
        // may be millions). The keys are worked out once the lock is left.
        std::lock_guard hold(VisibleResultIdsLock);
        const int32_t shown = std::min(listRowCount_, static_cast<int32_t>(VisibleResultIds.size()));
        for (const int32_t position : positions) {
            if (position < 0 || position >= shown) continue;
            selection_.push_back({VisibleResultIds[static_cast<size_t>(position)], 0});
            if (position == currentPosition) current_ = selection_.back();
        }
    }
    for (SelectedItem& item : selection_) {
        item.key = SelectionKey(item.id);
        if (item.id == current_.id) current_.key = item.key;
    }
    // Keyboard and mouse alike: the hint bar counts what is selected.
    if (!positions.empty()) {
        KeyValueTable values;
        values.SetInt(u"选择数量", static_cast<int32_t>(positions.size()));
        PostHintNotice(values.FillTemplate(GetSelectionHintTemplate()));
    }
}

std::vector<int32_t> SearchWindow::SelectedIds() const {
    std::vector<int32_t> ids;
    ids.reserve(selection_.size());
    for (const SelectedItem& item : selection_) {
        if (SelectionKey(item.id) == item.key) ids.push_back(item.id);
    }
    return ids;
}

int32_t SearchWindow::CurrentSelectedId() const {
    if (current_.id == kNoResultId || SelectionKey(current_.id) != current_.key) return kNoResultId;
    return current_.id;
}

void SearchWindow::ForgetSelection() {
    selection_.clear();
    current_ = {kNoResultId, 0};
}

void SearchWindow::RestoreSelection() {
    if (!resultRows_) return;
    std::unordered_map<int32_t, size_t> wanted;  // id -> its place in selection_
    wanted.reserve(selection_.size());
    for (size_t i = 0; i < selection_.size(); ++i) wanted.emplace(selection_[i].id, i);
    std::vector<int32_t> positions;
    std::vector<SelectedItem> kept;
    int32_t currentPosition = -1;
    // The rows' ids, read under the list's lock (SelectionKey takes the table's lock, which
    // comes after it).
    std::vector<std::pair<int32_t, size_t>> found;  // position, place in selection_
    {
        std::lock_guard hold(VisibleResultIdsLock);
        const int32_t rows =
            std::min(resultRows_->RowCount(), static_cast<int32_t>(VisibleResultIds.size()));
        for (int32_t position = 0; position < rows && !wanted.empty(); ++position) {
            const auto at = wanted.find(VisibleResultIds[static_cast<size_t>(position)]);
            if (at == wanted.end()) continue;
            found.emplace_back(position, at->second);
            wanted.erase(at);  // an id listed twice is selected once
        }
    }
    for (const auto& [position, place] : found) {
        SelectedItem& item = selection_[place];
        // The id may name another item by now (a record's slot reused): that one stays unselected.
        if (SelectionKey(item.id) != item.key) continue;
        positions.push_back(position);
        if (item.id == current_.id && item.key == current_.key) currentPosition = position;
        kept.push_back(std::move(item));
    }
    selection_ = std::move(kept);
    if (currentPosition == -1)
        current_ = selection_.empty() ? SelectedItem{kNoResultId, 0} : selection_.back();
    restoringSelection_ = true;
    resultRows_->SetSelection(positions, currentPosition);
    restoringSelection_ = false;
}

}  // namespace tolvane
