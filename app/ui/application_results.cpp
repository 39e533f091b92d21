// The list side of every search: the search box's text into the query state, the engine's
// events into notices, the notices into the list, and the rows' cells from the engine's row
// accessors.
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <unordered_map>

#include "app/core/query_globals.h"
#include "app/index/file_table.h"
#include "app/index/sort_and_rows.h"
#include "app/results/result_list.h"
#include "app/ui/application.h"
#include "app/ui/desktop_hooks.h"
#include "app/ui/notification_popup.h"
#include "app/ui/plugin_bridge.h"
#include "app/ui/result_menu.h"
#include "app/ui/row_drawing.h"
#include "app/ui/window_settings.h"
#include "platform/clock.h"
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

void PostResultsNotice(int32_t count, int32_t scrollToTop, int64_t elapsedMs, int32_t serial) {
    PostNotice(NoticeKind::ClearList);
    auto payload = std::make_unique<KeyValueTable>();
    payload->SetInt(u"成员数", count);
    payload->SetBool(u"回到顶部", scrollToTop != 0);
    payload->SetInt64(u"搜索耗时", elapsedMs);
    payload->SetInt64(u"搜索指纹", serial);
    PostNotice(NoticeKind::ResultsReady, std::move(payload));
}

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

void Application::OnQueryTextChanged() {
    if (SearchBox == nullptr) return;
    // Line breaks come only by pasting; the one-line box shows them as blanks, so they become
    // blanks, and the search is for the text the user sees (a trailing one is then trimmed).
    if (QString shown = SearchBox->text(); shown.contains(u'\n') || shown.contains(u'\r')) {
        const int cursor = SearchBox->cursorPosition();
        shown.replace(u'\n', u' ').replace(u'\r', u' ');
        SearchBox->setText(shown);
        SearchBox->setCursorPosition(cursor);
    }
    const std::u16string text = SearchBox->text().toStdU16String();
    SetHint(HintBar, u"正在搜索:" + text);
    // Only the text and the serial change here: the engine's query thread does the search.
    SetQueryText(text);
}

int32_t Application::SetSearchText(const char16_t* text) {
    const std::u16string value = text != nullptr ? std::u16string(text) : std::u16string();
    if (SearchBox != nullptr) SearchBox->setText(ToQString(value));
    SetQueryText(value);
    if (SearchBox != nullptr) SearchBox->update();
    return 0;
}

void Application::OnSearchStarted(int32_t serial, std::u16string_view text) {
    DesktopHooks::AddMatchingProcessRows(text);
    PluginBridge::DispatchSearchEvent(serial, text);
}

void Application::OnSearchFinished(int32_t serial, std::u16string_view, std::vector<int32_t> ids,
                                   const Stopwatch& stopwatch) {
    {
        std::lock_guard hold(VisibleResultIdsLock);
        // Millions of ids, for a short text: taken over, not copied.
        VisibleResultIds.swap(ids);
    }
    ResultIdBuffers().Recycle(ids);
    PluginBridge::MergeExtraRowsIntoResults();
    size_t count = 0;
    {
        std::lock_guard hold(VisibleResultIdsLock);
        count = VisibleResultIds.size();
    }
    const int64_t elapsed = static_cast<int64_t>(TickCount64()) - stopwatch.start;
    PostResultsNotice(static_cast<int32_t>(count), 1, elapsed, serial);
}

void Application::OnDriveIndexing(std::u16string_view root) {
    // Roots are mount paths here ("/", "/home"); the title names the one being indexed.
    PostTitleNotice(u"正在枚举" + std::u16string(root) + u"盘");
}

void Application::OnIndexBuilt(const Stopwatch& stopwatch) {
    PostTitleNotice(u"磁盘枚举完成!" + stopwatch.ElapsedText(u"耗时:{耗时} {单位}") + u" 共计:" +
                    DecimalText(GetRecordCount()) + u"个对象!");
}

void Application::OnNotice(NoticeKind kind, std::unique_ptr<KeyValueTable> payload) {
    switch (kind) {
        case NoticeKind::Searching:
            if (ResultRows) ResultRows->SetVirtualRowCount(0);
            ListRowCount = 0;
            shownIds_.clear();
            if (HintBar != nullptr) HintBar->setText(QStringLiteral("正在搜索..."));
            return;
        case NoticeKind::ClearList:
            // The selected items stay recorded: the results notice that follows may keep them.
            if (ResultRows) ResultRows->SetVirtualRowCount(0);
            ListRowCount = 0;
            shownIds_.clear();
            return;
        case NoticeKind::ResultsReady: {
            KeyValueTable values;
            if (payload) values = std::move(*payload);
            payload.reset();
            const int32_t count = values.GetInt(u"成员数");
            const bool scroll = values.GetBool(u"回到顶部");
            const int64_t elapsed = values.GetInt64(u"搜索耗时");
            const int32_t serial = values.GetInt(u"搜索指纹");
            if (scroll) ForgetSelection();  // a new search
            if (ResultRows) ResultRows->SetVirtualRowCount(count);
            ListRowCount = count;
            TakeShownIds();
            if (serial != QuerySerial.load()) return;  // a stale search: only its row count
            if (HintBar != nullptr) {
                values.SetText(u"搜索耗时", DoubleCellText(static_cast<double>(elapsed) / 1000.0));
                SetHint(HintBar, values.FillTemplate(GetSearchDoneHintTemplate()));
            }
            if (ResultRows) {
                if (scroll) {
                    ResultRows->VisibleItem(0);
                } else {
                    RestoreSelection();
                }
            }
            if (count == 0 && !CopyQueryText().empty())
                SetHint(HintBar, u"😞没有找到想要的资源哦..");
            if (ResultRows) ResultRows->RefreshData();
            if (MainWindow) MainWindow->update();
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
            if (!ResultRows) return;
            ListCell* cell = ResultRows->GetTemplateObject(row, 1);
            if (cell == nullptr) return;  // the row is no longer on screen
            SetItemImage(cell, payload->GetBytes(u"图标"));
            ResultRows->RedrawRow(row);
            return;
        }
        case NoticeKind::Hints:
            if (payload) SetHint(HintBar, payload->GetText(u"左下角提示"));
            return;
        case NoticeKind::Title:
            if (payload && MainWindow) {
                MainWindow->setWindowTitle(ToQString(TitleForNotice(payload->GetText(u"修改为程序标题"))));
            }
            return;
        case NoticeKind::Popup:
            if (payload && MainWindow) {
                ShowNotificationPopup(MainWindow.get(), true, payload->GetText(u"标题"),
                                      payload->GetText(u"内容"), payload->GetInt(u"消息类型"),
                                      nullptr, u"", true, true);
            }
            return;
    }
}

void Application::OnItemTemplateCreate(ListItem& item) {
    int32_t id = 0;
    if (!VisibleIdAt(item.row, id)) return;
    if (id < 0 && !item.templateFile.isEmpty()) {
        PluginBridge::FillExtraRowItem(QuerySerial.load(), id, item);
        return;
    }
    const bool pluginRow = id < 0;
    SetItemImage(item.Object(1), Engine.GetRowIcon(id, item.row));
    SetItemText(item.Object(2), id, GetRowName(id), 0x000000, kRowFont, 10, 0, pluginRow);
    SetItemText(item.Object(3), id, GetRowDirectory(id), 0xC0C0C0, kRowFont, 8, 2, pluginRow);
    SetItemText(item.Object(5), id, GetRowTimeText(id), 0x000000, kRowFont, 10, 0, pluginRow);
    SetItemText(item.Object(4), id, GetRowSizeText(id), 0x000000, kRowFont, 10, 0, pluginRow);
}

bool Application::OnItemDraw(QPainter& painter, const ListItemDraw& draw) {
    int32_t id = 0;
    // A position outside the list is drawn as a file row without badge.
    if (!VisibleIdAt(draw.row, id)) id = 0;
    DrawRowBackground(painter, draw, id < 0);
    DrawPinnedBadge(id, painter, draw.rect);
    return true;
}

void Application::OnSelectionChanged() {
    if (!ResultRows) return;
    if (ResultRows->GetSelectItem() == -1) return;
    const int32_t id = CurrentSelectedId();
    if (id != kNoResultId) PluginBridge::NotifyRowSelected(*this, id);
    KeyValueTable values;
    values.SetInt(u"选择数量", ResultRows->GetSelectCount());
    PostHintNotice(values.FillTemplate(GetSelectionHintTemplate()));
}

void Application::OnListSelectionChanged() {
    if (restoringSelection_ || !ResultRows) return;
    selection_.clear();
    current_ = {kNoResultId, 0};
    const std::vector<int32_t> positions = ResultRows->GetSelectAll();
    const int32_t currentPosition = ResultRows->GetSelectItem();
    selection_.reserve(positions.size());
    for (const int32_t position : positions) {
        if (position < 0 || static_cast<size_t>(position) >= shownIds_.size()) continue;
        const int32_t id = shownIds_[static_cast<size_t>(position)];
        selection_.push_back({id, SelectionKey(id)});
        if (position == currentPosition) current_ = selection_.back();
    }
    // Keyboard and mouse alike: the hint bar counts what is selected.
    if (!positions.empty()) {
        KeyValueTable values;
        values.SetInt(u"选择数量", static_cast<int32_t>(positions.size()));
        PostHintNotice(values.FillTemplate(GetSelectionHintTemplate()));
    }
}

std::vector<int32_t> Application::SelectedIds() const {
    std::vector<int32_t> ids;
    ids.reserve(selection_.size());
    for (const SelectedItem& item : selection_) {
        if (SelectionKey(item.id) == item.key) ids.push_back(item.id);
    }
    return ids;
}

int32_t Application::CurrentSelectedId() const {
    if (current_.id == kNoResultId || SelectionKey(current_.id) != current_.key) return kNoResultId;
    return current_.id;
}

void Application::TakeShownIds() {
    std::lock_guard hold(VisibleResultIdsLock);
    shownIds_ = VisibleResultIds;
}

void Application::ForgetSelection() {
    selection_.clear();
    current_ = {kNoResultId, 0};
}

void Application::RestoreSelection() {
    if (!ResultRows) return;
    std::unordered_map<int32_t, size_t> wanted;  // id -> its place in selection_
    wanted.reserve(selection_.size());
    for (size_t i = 0; i < selection_.size(); ++i) wanted.emplace(selection_[i].id, i);
    std::vector<int32_t> positions;
    std::vector<SelectedItem> kept;
    int32_t currentPosition = -1;
    const int32_t rows = std::min(ResultRows->RowCount(), static_cast<int32_t>(shownIds_.size()));
    for (int32_t position = 0; position < rows && !wanted.empty(); ++position) {
        const auto found = wanted.find(shownIds_[static_cast<size_t>(position)]);
        if (found == wanted.end()) continue;
        SelectedItem& item = selection_[found->second];
        wanted.erase(found);  // an id listed twice is selected once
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
    ResultRows->SetSelection(positions, currentPosition);
    restoringSelection_ = false;
}

}  // namespace tolvane
