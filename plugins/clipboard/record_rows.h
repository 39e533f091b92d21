// What the user sees of the clipboard history in the host's result list. Each search the host
// starts is matched against the records (their text and their source) with the host's own
// matcher; the answer is one summary row counting the matching favourites and records. Opening
// the summary row lists every matching record newest first under a row that leads back; opening
// a record row pastes that record into the source window; deleting one deletes the record.
//
// HandleSearchEvent runs on the host's query thread, the row events on its UI thread; the last
// search (text and serial) is kept under a lock, and listings hold the table's read lock.
// Not copyable.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "plugins/clipboard/clip_record_manager.h"
#include "plugins/clipboard/clipboard_host.h"

namespace tolvane::clipboard {

inline constexpr char16_t kExpandKey[] = u"展开";
inline constexpr char16_t kBackKey[] = u"返回上一页";

// The icons of the record rows by CopyType: other, text, bitmap, HTML, files.
using RecordRowIcons = std::array<ByteBuffer, 5>;

class ClipRecordSearch {
  public:
    // `mark` is the plug-in's mark; `loadRowIcons` runs once, at the first record row listed.
    ClipRecordSearch(ClipRecordManager& manager, ClipboardHost& host, std::u16string mark,
                     ByteBuffer summaryIcon, ByteBuffer backIcon,
                     std::function<RecordRowIcons()> loadRowIcons);
    ClipRecordSearch(const ClipRecordSearch&) = delete;
    ClipRecordSearch& operator=(const ClipRecordSearch&) = delete;

    // A search started: keeps its text and serial and answers with the summary row.
    int32_t HandleSearchEvent(int32_t serial, std::u16string_view query);
    // Lists the records matching the last search: the summary row (expanded 0) or the back row
    // and one row per record (expanded 1).
    int32_t SearchRecords(int32_t expanded);
    // A row was opened or deleted; rows of other marks are left alone.
    int32_t OnItemActivated(std::u16string_view mark, std::u16string_view key);
    int32_t OnDeleteRecord(std::u16string_view mark, std::u16string_view key);
    // Adds one record row (the target of the manager's AddItemEvent): title and subtitle cut to
    // 1024 characters.
    int32_t AddItemTruncated(int32_t serial, int32_t append, std::span<const uint8_t> icon,
                             const std::u16string& title, const std::u16string& subtitle,
                             const std::u16string& sizeText, const std::u16string& timeText,
                             const std::u16string& key);

  private:
    struct LastSearch {
        std::u16string text;
        int32_t serial = 0;
    };
    LastSearch Last();
    void AddRecordItem(int32_t serial, const KeyValueTable& record);
    const ByteBuffer& RowIcon(int32_t copyType);

    ClipRecordManager& manager_;
    ClipboardHost& host_;
    const std::u16string mark_;
    const ByteBuffer summaryIcon_;
    const ByteBuffer backIcon_;
    std::function<RecordRowIcons()> loadRowIcons_;
    std::once_flag iconsLoaded_;
    RecordRowIcons rowIcons_;

    std::mutex lastLock_;
    LastSearch last_;
};

}  // namespace tolvane::clipboard
