/*
 * Runs one search over the file table. RunQueryFor compiles the text into a pattern, then walks
 * every record under SortOrderLock, in sort order when one exists, through the 搜索函数 callback. It
 * then raises SearchFinished with the plug-ins' row ids first and the matches after. The callback
 * keeps its state in the 遍历查询函数 passed as context: the serial that cancels it, the cached path and
 * the busy-notice deadline.
 */
#include "app/index/run_query.h"

#include <cstring>
#include <limits>
#include <mutex>

#include "app/core/notice_channel.h"
#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/index/file_table.h"
#include "app/index/search_engine.h"
#include "app/index/sort_order.h"
#include "app/pluginhost/extra_rows.h"
#include "platform/text_codec.h"

namespace tolvane {

namespace {

template <typename T>
T ReadField(const uint8_t* record, int32_t offset) {
    T value;
    // memcpy reads the field whatever its alignment within the record.
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

bool PassesTypeFilter(const uint8_t* record) {
    const int8_t filter = TypeFilter.load();
    // A filter of 0 passes every record; any other filter passes none when the table has no type
    // field.
    return filter == 0 || (FileFieldIndex.文件类型 >= 0 &&
                           ReadField<int8_t>(record, FileFieldOffset.文件类型) == filter);
}

}  // namespace

int32_t 搜索函数(void* context, void*, int32_t, int32_t id, const uint8_t* record) {
    auto& scan = *static_cast<遍历查询函数*>(context);
    // Only every kScanCheckpointEvery ids: a newer serial ends the scan with -1, and a scan past
    // its deadline posts the busy notice once, as the deadline then moves to the maximum.
    if (id % kScanCheckpointEvery == 0) {
        if (QuerySerial.load() != scan.serial) return -1;
        if (scan.tickCount() >= scan.deadline) {
            PostNotice(NoticeKind::Searching);
            scan.deadline = std::numeric_limits<int64_t>::max();
        }
    }
    if (!PassesTypeFilter(record)) return 0;

    const char* text = nullptr;
    int32_t mask = 0;
    if (scan.fullPath != 0) {
        // The path is built once per record id and reused while the same id comes again.
        if (id != scan.cachedRecordId) {
            scan.cachedPath = BuildRecordPath(id, scan.pathBuffer.get(), scan.broken);
            scan.cachedRecordId = id;
        }
        text = scan.cachedPath;
        if (FileFieldIndex.路径特征 >= 0)
            mask = ReadField<int32_t>(record, FileFieldOffset.路径特征);
    } else {
        if (FileFieldIndex.名称 >= 0) text = ReadField<const char*>(record, FileFieldOffset.名称);
        if (FileFieldIndex.名称特征 >= 0)
            mask = ReadField<int32_t>(record, FileFieldOffset.名称特征);
    }
    // A record with no text to match never matches.
    if (text == nullptr) return 0;
    const SearchSettingsValues& s = SearchSettings;
    // Match gives -1 for no match; any other result counts the record as a match.
    return scan.pattern.Match(text, mask, s.CaseSensitive, s.QuestionWildcard, s.StarWildcard,
                              s.MatchInitials, s.MatchFullPinyin, s.CompletePinyin) != -1
               ? 1
               : 0;
}

int32_t MatchTypeFilterOnly(void*, void*, int32_t, int32_t, const uint8_t* record) {
    return PassesTypeFilter(record) ? 1 : 0;
}

int32_t PickHighestPriority(void* context, void* extra, int32_t position, int32_t,
                            const uint8_t* record) {
    if (FileFieldIndex.优先级 < 0) return 0;
    auto& best = *static_cast<int32_t*>(context);
    auto& bestPriority = *static_cast<int16_t*>(extra);
    const int16_t priority = ReadField<int16_t>(record, FileFieldOffset.优先级);
    // Strictly greater, so ties keep the first position met; the caller seeds bestPriority. The
    // callback always returns 0, and its result is carried in context and extra.
    if (priority > bestPriority) {
        bestPriority = priority;
        best = position;
    }
    return 0;
}

void SearchEngine::RunQuery(std::u16string_view text, int32_t serial, int32_t dropExtraRows,
                            int32_t raiseSearchStarted) {
    // Always marks the serial answered; the build thread's first listing passes false instead.
    RunQueryFor(text, serial, dropExtraRows, raiseSearchStarted, true);
}

void SearchEngine::RunQueryFor(std::u16string_view text, int32_t serial, int32_t dropExtraRows,
                               int32_t raiseSearchStarted, bool markAnswered) {
    const Stopwatch stopwatch = StartStopwatch();
    if (dropExtraRows != 0) ClearExtraRows();
    if (raiseSearchStarted != 0) SearchStarted.Raise(serial, text);
    std::vector<int32_t> ids;
    CollectExtraRowIds(ids);

    遍历查询函数 scan;
    scan.serial = serial;
    // For example, "docs/a" holds '/', so it is matched against whole paths, while "a" is matched
    // against names.
    scan.fullPath = text.find(u'/') != std::u16string_view::npos ? 1 : 0;
    scan.pathBuffer = std::make_unique<char[]>(kRecordPathBufferSize);
    scan.tickCount = services_.tickCount;
    scan.deadline = scan.tickCount() + kBusyNoticeDelay;
    scan.pattern.Compile(Utf16ToUtf8(text), kTextModeUtf8);

    // Every text is scanned: names here may hold < > and " (the plug-ins got the text already).
    std::vector<int32_t> matches;
    {
        std::lock_guard hold(SortOrderLock);
        if (SortOrderIds.empty())
            ScanAllRecords(matches, &搜索函数, &scan, u"");
        else
            ScanRecordIds(SortOrderIds, matches, &搜索函数, &scan, nullptr, u"");
    }
    // Reported only now that the scan's locks are released, and once per search.
    ReportBrokenRecordChain(scan.broken);
    // cachedPath points into this buffer and must not be read after it is released.
    scan.pathBuffer.reset();

    ids.insert(ids.end(), matches.begin(), matches.end());
    // Setting LastQuerySerial here keeps QueryThreadMain from searching this serial again.
    if (markAnswered) LastQuerySerial.exchange(serial);
    SearchFinished.Raise(serial, text, ids, stopwatch);
}

}  // namespace tolvane
