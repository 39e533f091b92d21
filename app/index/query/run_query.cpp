/*
 * Per-record predicates that a file scan calls for each id. The search predicate checks, every
 * kScanCheckpointEvery ids, whether QuerySerial has moved past this scan and whether the busy
 * notice is due. It then applies the type filter and matches the record's name, or its cached full
 * path, against the compiled pattern under the current settings. The other two predicates only
 * apply the type filter or track the best priority.
 */
#include "app/index/query/run_query.h"

#include <limits>

#include "app/core/notice_channel.h"
#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/index/table/file_table.h"

namespace tolvane {

namespace {

// A filter of 0 admits every record; otherwise a table without a type column admits none.
bool PassesTypeFilter(const FileColumns& columns, int32_t id) {
    const int8_t filter = TypeFilter.load();
    return filter == 0 || (columns.types != nullptr && columns.types[id] == filter);
}

}  // namespace

int32_t 搜索函数(void* context, void*, int32_t, int32_t id, const FileColumns& columns) {
    auto& scan = *static_cast<遍历查询函数*>(context);
    if (id % kScanCheckpointEvery == 0) {
        if (QuerySerial.load() != scan.serial) return -1;
        if (scan.tickCount() >= scan.deadline) {
            PostNotice(NoticeKind::Searching);
            // Pushing the deadline to the maximum posts the notice at most once per scan.
            scan.deadline = std::numeric_limits<int64_t>::max();
        }
    }
    if (!PassesTypeFilter(columns, id)) return 0;

    const char* text = nullptr;
    int32_t mask = 0;
    if (scan.fullPath != 0) {
        // Repeated calls for one id reuse the built path instead of walking the parent chain
        // again.
        if (id != scan.cachedRecordId) {
            scan.cachedPath = BuildRecordPath(id, scan.pathBuffer.get(), scan.broken);
            scan.cachedRecordId = id;
        }
        text = scan.cachedPath;
        // Without a mask column the mask stays 0, so the matcher reads the text instead of
        // refusing by mask.
        if (columns.pathMasks != nullptr) mask = columns.pathMasks[id];
    } else {
        text = columns.Name(id);
        if (columns.nameMasks != nullptr) mask = columns.nameMasks[id];
    }
    if (text == nullptr) return 0;
    const SearchSettingsValues& s = SearchSettings;
    return scan.pattern.Match(text, mask, s.CaseSensitive, s.QuestionWildcard, s.StarWildcard,
                              s.MatchInitials, s.MatchFullPinyin, s.CompletePinyin) != -1
               ? 1
               : 0;
}

int32_t MatchTypeFilterOnly(void*, void*, int32_t, int32_t id, const FileColumns& columns) {
    return PassesTypeFilter(columns, id) ? 1 : 0;
}

int32_t PickHighestPriority(void* context, void* extra, int32_t position, int32_t id,
                            const FileColumns& columns) {
    if (columns.priorities == nullptr) return 0;
    auto& best = *static_cast<int32_t*>(context);
    auto& bestPriority = *static_cast<int16_t*>(extra);
    const int16_t priority = columns.priorities[id];
    // Strict comparison keeps the first position among equal priorities, e.g. 12 at position 2
    // beats a later 12.
    if (priority > bestPriority) {
        bestPriority = priority;
        best = position;
    }
    return 0;
}

}  // namespace tolvane
