/*
 * Answers the host's searches with rows drawn from the clipboard records. HandleSearchEvent stores
 * the search text and serial under lastLock_. SearchRecords reads that search back, compiles it
 * with the host, and scans the live table slots under a read hold. With expanded 0 it only counts
 * favourites and other records and adds one summary row. With expanded 1 it adds a back row, then
 * sends each match through the manager's AddItemEvent, which leads to AddItemTruncated. Row
 * activation and deletion are routed by key: the expand key relists, the back key resubmits the
 * text, and any other key is taken as a record's Md5.
 */
#include "plugins/clipboard/record_rows.h"

#include "plugins/clipboard/record_query.h"
#include "tabledb/record_bytes.h"
#include "util/text_helpers.h"
#include "util/text_template.h"

namespace tolvane::clipboard {
namespace {

using namespace record_bytes;

// Put in the time column of the summary and back rows, so those rows carry no real time.
constexpr char16_t kPluginTitle[] = u"剪贴板记录";
// The placeholders are filled from the keys set in SearchRecords. For example, 0 favourites and 3
// records give "搜索到 0 条收藏, 3 条记录!".
constexpr char16_t kCountsTemplate[] = u"搜索到 {收藏数量} 条收藏, {记录数量} 条记录!";
// Given to FormatDateTime with the capture time. The tests expect 45292.128472222 to become
// "2024-01-01 03:05:00".
constexpr char16_t kTimeTemplate[] = u"{年}-{月}-{日} {时}:{分}:{秒}";

// Where the matcher finds a record's texts and masks: their field indexes (-1 for none).
struct ClipRecordMatcher {
    // Borrowed from the unique_ptr in SearchRecords and valid only for that call.
    RecordMatcher* query = nullptr;
    int32_t stringField = -1;
    int32_t stringBitField = -1;
    int32_t sourceField = -1;
    int32_t sourceBitField = -1;
};

// Returns false when the cell or its text reference is missing, so a record with no text can still
// match through its other field. A missing mask cell reads as mask 0. Any Match result other than
// -1 counts as a hit.
bool MatchText(const ClipRecordMatcher& matcher, const MemTable& table, int32_t id,
               int32_t textField, int32_t maskField) {
    const uint8_t* textCell = table.GetFieldPointer(id, textField);
    if (textCell == nullptr) return false;
    const auto* text = static_cast<const char16_t*>(LoadRef(textCell));
    if (text == nullptr) return false;
    const uint8_t* maskCell = table.GetFieldPointer(id, maskField);
    const int32_t mask = maskCell == nullptr ? 0 : Load<int32_t>(maskCell);
    return matcher.query->Match(text, mask) != -1;
}

// A record matches when its text or its source does.
bool MatchRecord(const ClipRecordMatcher& matcher, const MemTable& table, int32_t id) {
    // The source is only tried when the text fails to match; both tries use the same compiled
    // query.
    return MatchText(matcher, table, id, matcher.stringField, matcher.stringBitField) ||
           MatchText(matcher, table, id, matcher.sourceField, matcher.sourceBitField);
}

// The summary and back rows: no highlight, a row of its own, the plug-in's title as time text.
ResultRow PluginRow(std::u16string_view key, std::span<const uint8_t> icon, std::u16string_view name,
                    std::u16string directory) {
    ResultRow row;
    row.key = key;
    row.icon = icon;
    row.name = name;
    // The directory is taken by value and moved, because callers pass temporaries such as the
    // filled counts template.
    row.directory = std::move(directory);
    row.time = kPluginTitle;
    return row;
}

}  // namespace

// The manager and host are held by reference and must outlive this object; the strings, buffers
// and loader are owned.
ClipRecordSearch::ClipRecordSearch(ClipRecordManager& manager, ClipboardHost& host,
                                   std::u16string mark, ByteBuffer summaryIcon,
                                   ByteBuffer backIcon,
                                   std::function<RecordRowIcons()> loadRowIcons)
    : manager_(manager),
      host_(host),
      mark_(std::move(mark)),
      summaryIcon_(std::move(summaryIcon)),
      backIcon_(std::move(backIcon)),
      loadRowIcons_(std::move(loadRowIcons)) {}

// Returns a copy, so callers can use the text and serial without keeping lastLock_ while they talk
// to the host or the table.
ClipRecordSearch::LastSearch ClipRecordSearch::Last() {
    std::lock_guard<std::mutex> hold(lastLock_);
    return last_;
}

// The search is stored before SearchRecords reads it back through Last. A later event overwrites
// it, so an expansion always lists the most recent search.
int32_t ClipRecordSearch::HandleSearchEvent(int32_t serial, std::u16string_view query) {
    {
        std::lock_guard<std::mutex> hold(lastLock_);
        last_.text = std::u16string(query);
        last_.serial = serial;
    }
    SearchRecords(0);
    return 0;
}

int32_t ClipRecordSearch::SearchRecords(int32_t expanded) {
    // Takes a snapshot, so a search that arrives during this listing does not change the serial
    // these rows are added under.
    const LastSearch search = Last();
    // The back row comes first and is added even when the query fails to compile or nothing
    // matches.
    if (expanded != 0) {
        host_.AddResultItem(search.serial, PluginRow(kBackKey, backIcon_, kBackKey, u"退回到上一页..."));
    }
    // When the host cannot compile the text, nothing more is added: no summary row, and in
    // expanded mode only the back row.
    const std::unique_ptr<RecordMatcher> query = host_.CompileQuery(search.text);
    if (!query) return 0;

    int32_t favourites = 0, others = 0;
    {
        // The read hold covers both the scan and the record conversions. It is released before the
        // summary row goes to the host.
        TableReadHold hold(manager_.Table().Lock());
        const MemTable& table = manager_.Table().Table();
        // The field indexes are looked up once per search rather than once per record.
        const ClipRecordMatcher matcher{query.get(), table.FindField(kFieldString),
                                        table.FindField(kFieldStringBit),
                                        table.FindField(kFieldSource),
                                        table.FindField(kFieldSourceBit)};
        std::vector<int32_t> ids;
        // Slot ids include dead slots, which IsLive filters out.
        for (int32_t id = 0; id < table.SlotCount(); ++id) {
            if (table.IsLive(id) && MatchRecord(matcher, table, id)) ids.push_back(id);
        }
        table.SortIds(ids, kFieldTime, 0);  // newest first
        const int32_t collection = table.FindField(kFieldCollection);
        for (const int32_t id : ids) {
            // Summary mode only counts, so the sorted order matters only when expanded.
            if (expanded == 0) {
                (table.GetInt32(id, collection) == 1 ? favourites : others) += 1;
                continue;
            }
            KeyValueTable record;
            // A record that GetRecordAsTable cannot convert is skipped without a row.
            if (GetRecordAsTable(table, id, record)) AddRecordItem(search.serial, record);
        }
    }
    // No matches means no summary row at all, so an empty search adds nothing.
    if (expanded == 0 && favourites + others > 0) {
        KeyValueTable counts;
        counts.SetInt(u"收藏数量", favourites);
        counts.SetInt(u"记录数量", others);
        host_.AddResultItem(search.serial, PluginRow(kExpandKey, summaryIcon_, u"剪贴板记录 - 双击展开",
                                                     counts.FillTemplate(kCountsTemplate)));
    }
    return 0;
}

// call_once runs the loader only once, even under concurrent callers. With no loader, all five
// icons stay as empty buffers.
const ByteBuffer& ClipRecordSearch::RowIcon(int32_t copyType) {
    static const ByteBuffer kNone;
    std::call_once(iconsLoaded_, [this] {
        if (loadRowIcons_) rowIcons_ = loadRowIcons_();
    });
    switch (copyType) {
        case CopyTypeOther: return rowIcons_[0];
        case CopyTypeText: return rowIcons_[1];
        case CopyTypeBitmap: return rowIcons_[2];
        case CopyTypeHtml: return rowIcons_[3];
        case CopyTypeFiles: return rowIcons_[4];
        // Static, so the reference returned for an unknown copy type outlives the call.
        default: return kNone;
    }
}

void ClipRecordSearch::AddRecordItem(int32_t serial, const KeyValueTable& record) {
    const ByteBuffer& icon = RowIcon(TaggedValue::ToInteger(record.GetValue(kFieldType)));
    const std::u16string caption =
        record.GetBool(kFieldCollection) ? u"剪贴板 -> 收藏" : u"剪贴板 -> 记录";
    const double time = TaggedValue::ToDouble(record.GetValue(kFieldTime));
    // Fires with append 1. The record's text becomes the title, its source the subtitle, the
    // formatted time the size text, and the caption the time text. Its Md5 becomes the row key.
    manager_.AddItemEvent.Fire(serial, 1, icon, record.GetText(kFieldString),
                               record.GetText(kFieldSource), FormatDateTime(time, kTimeTemplate),
                               caption, record.GetText(kFieldMd5));
}

int32_t ClipRecordSearch::AddItemTruncated(int32_t serial, int32_t append,
                                           std::span<const uint8_t> icon,
                                           const std::u16string& title,
                                           const std::u16string& subtitle,
                                           const std::u16string& sizeText,
                                           const std::u16string& timeText,
                                           const std::u16string& key) {
    // Unlike the plugin rows, record rows parse highlights. The key is also passed as data. For
    // truncation, a 1025-character title becomes 1021 characters plus "...", which is 1024.
    host_.AddResultItem(serial, {.key = key,
                                 .append = append,
                                 .icon = icon,
                                 .parseHighlight = 1,
                                 .name = TruncateText(title, u"..."),
                                 .directory = TruncateText(subtitle, u"..."),
                                 .size = sizeText,
                                 .time = timeText,
                                 .data = key});
    return 0;
}

int32_t ClipRecordSearch::OnItemActivated(std::u16string_view mark, std::u16string_view key) {
    // The mark is compared exactly, so a mark that differs only in letter case is ignored.
    if (mark != mark_) return 0;
    if (key == kExpandKey) {
        // Clears the last search's rows before relisting, so the summary row is replaced by the
        // full list.
        host_.ClearResults(Last().serial);
        SearchRecords(1);
    } else if (key == kBackKey) {
        // Submitting the stored text makes the host start a new search, which answers with the
        // summary row again.
        host_.SubmitSearchText(Last().text);
    } else {
        // Any other key is taken as a record Md5. The paste is only queued here and happens on a
        // manager worker pass.
        manager_.QueuePasteRequest(key);
    }
    return 0;
}

int32_t ClipRecordSearch::OnDeleteRecord(std::u16string_view mark, std::u16string_view key) {
    if (mark != mark_) return 0;
    // False covers keys that match no record, including the expand key, and a record that was
    // already deleted.
    if (!manager_.DeleteRecordByMd5(key)) {
        host_.ShowNotification(u"剪贴板记录删除失败", u"当前记录可能已经被删除!");
    }
    return 0;
}

}  // namespace tolvane::clipboard
