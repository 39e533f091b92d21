/*
 * Answers a search text directly against the record table, without going through SearchEngine.
 * RunHarnessQuery compiles the text into the QueryPattern of a Scan. It then hands MatchRecord and
 * that Scan to ScanAllRecords, or to ScanRecordIds over SortOrderIds when a column order is set.
 * SetHarnessSortOrder fills SortOrderIds and SortColumn, and both functions take SortOrderLock
 * when they use them.
 */
#include "bench/harness_query.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/index/file_table.h"
#include "app/index/query_pattern.h"
#include "app/index/record_path.h"
#include "app/index/sort_order.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

// The per-record test of the engine's scan: the type filter, then the pattern against the stored
// UTF-8 name and its mask, or against the full path and its mask when the text holds a "/".
struct Scan {
    QueryPattern pattern;
    bool fullPath = false;
    // One buffer of kRecordPathBufferSize per query, reused by BuildRecordPath for every record.
    std::unique_ptr<char[]> pathBuffer;
};

template <typename T>
T Load(const uint8_t* record, int32_t offset) {
    T value;
    // memcpy reads the field at any byte offset, where dereferencing a cast pointer would need it
    // aligned for T.
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

int32_t MatchRecord(void* context, void*, int32_t, int32_t id, const uint8_t* record) {
    const Scan& scan = *static_cast<const Scan*>(context);
    // A filter of 0 admits every type; otherwise the record's type byte must equal it.
    const int8_t filter = TypeFilter.load(std::memory_order_relaxed);
    if (filter != 0 && filter != Load<int8_t>(record, FileFieldOffset.文件类型)) return 0;
    const char* text = nullptr;
    int32_t mask = 0;
    if (scan.fullPath) {
        text = BuildRecordPath(id, scan.pathBuffer.get());
        mask = Load<int32_t>(record, FileFieldOffset.路径特征);
    } else {
        text = Load<const char*>(record, FileFieldOffset.名称);
        mask = Load<int32_t>(record, FileFieldOffset.名称特征);
    }
    // A record with no name or path never matches.
    if (text == nullptr) return 0;
    const SearchSettingsValues& s = SearchSettings;
    // Match returns -1 for no match; the scan reads 1 as a hit and 0 as a miss.
    return scan.pattern.Match(text, mask, s.CaseSensitive, s.QuestionWildcard, s.StarWildcard,
                              s.MatchInitials, s.MatchFullPinyin, s.CompletePinyin) != -1
               ? 1
               : 0;
}

}  // namespace

bool SetHarnessSortOrder(std::u16string_view column, bool ascending) {
    static constexpr std::array<std::u16string_view, 6> kColumns = {
        u"名称", u"目录", u"修改时间", u"文件大小", u"文件类型", u"优先级"};
    std::vector<int32_t> order;
    // kNoSortColumn leaves order empty, which sends RunHarnessQuery to ScanAllRecords in table
    // order.
    if (column != kNoSortColumn) {
        bool known = false;
        for (std::u16string_view c : kColumns)
            known = known || c == column;
        if (!known) return false;
        // The caption u"目录" lists ids by the field u"父索引"; every other caption is passed through
        // as its own field name.
        ListAllRecordIds(order, column == u"目录" ? u"父索引" : column, ascending ? 1 : 0);
    }
    // The list is built before locking, so the lock covers only the swap into the shared globals.
    std::lock_guard hold(SortOrderLock);
    SortOrderIds = std::move(order);
    SortColumn = std::u16string(column);
    return true;
}

std::vector<int32_t> RunHarnessQuery(std::u16string_view text) {
    std::vector<int32_t> ids;
    // A text holding <, > or a double quote returns no ids without scanning.
    if (text.find_first_of(u"<>\"") != std::u16string_view::npos) return ids;
    Scan scan;
    scan.fullPath = text.find(u'/') != std::u16string_view::npos;
    scan.pathBuffer = std::make_unique<char[]>(kRecordPathBufferSize);
    scan.pattern.Compile(Utf16ToUtf8(text), kTextModeUtf8);
    // The lock is held for the whole scan so SortOrderIds cannot be replaced during it.
    std::lock_guard hold(SortOrderLock);
    if (SortOrderIds.empty())
        ScanAllRecords(ids, &MatchRecord, &scan, u"");
    else
        ScanRecordIds(SortOrderIds, ids, &MatchRecord, &scan, nullptr, u"");
    return ids;
}

}  // namespace tolvane
