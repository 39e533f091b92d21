/*
 * Carries out the host functions through which plug-ins add, replace, remove and look up result
 * rows, and the host's own row operations. BuildRow turns a plug-in's texts into an ExtraRow,
 * cutting shown texts to kRowTextLimit. The serial-checked store functions keep the row in
 * ExtraRowStore. When IsSearchOver says the row's search has already finished, the row is merged
 * into VisibleResultIds and ListDirty is set for the window's timer. Process rows go to
 * AddProcessAssociationRow instead. Item templates are loaded through the current HostWindow and
 * cached per window.
 */
#include "app/pluginhost/result_rows.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/index/query/query_pattern.h"
#include "app/index/query/run_query.h"
#include "app/index/table/file_table.h"
#include "app/pluginhost/host_window.h"
#include "app/pluginhost/process_rows.h"
#include "app/pluginhost/query_services.h"
#include "app/results/extra_rows.h"
#include "app/results/result_list.h"
#include "util/text_helpers.h"

namespace tolvane {

std::u16string ShownRowText(const char16_t* text) {
    if (text == nullptr) return {};
    size_t length = 0;
    // Counts at most kRowTextLimit units, so a text far longer than the limit is never scanned to
    // its end.
    while (length < kRowTextLimit && text[length] != u'\0')
        ++length;
    // A pair of surrogates is never cut in two.
    if (length == kRowTextLimit && text[length] != u'\0' && length > 0 &&
        text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
        --length;
    return std::u16string(text, length);
}

namespace {

ExtraRow BuildRow(const char16_t* key, const uint8_t* icon, int32_t iconSize,
                  int32_t parseHighlight, const char16_t* 名称, const char16_t* 目录,
                  const char16_t* 文件大小, const char16_t* 修改时间, const char16_t* data,
                  const char16_t* itemTemplate) {
    ExtraRow row;
    row.key = TextOrEmpty(key);
    // The icon bytes are copied only for a non-null pointer and a positive size; otherwise the
    // row's icon stays empty.
    if (icon != nullptr && iconSize > 0) row.icon.assign(icon, icon + iconSize);
    row.parseHighlight = parseHighlight;
    row.名称 = ShownRowText(名称);
    row.目录 = ShownRowText(目录);
    row.文件大小 = ShownRowText(文件大小);
    row.修改时间 = ShownRowText(修改时间);
    row.data = TextOrEmpty(data);
    row.template_ = TextOrEmpty(itemTemplate);
    return row;
}

void MarkListDirty() {
    ListDirty.exchange(1);
}

// Templates by their file text, as the installed window loaded them (they belong to it, so a
// window installed in its place starts an empty cache). Filled and read on the UI thread only.
std::map<std::u16string, void*>& ItemTemplateCache(const HostWindow* window) {
    static std::map<std::u16string, void*> cache;
    static const HostWindow* loadedBy = nullptr;
    // The window is told apart by its address alone; a different window clears the handles the
    // previous one loaded.
    if (window != loadedBy) {
        cache.clear();
        loadedBy = window;
    }
    return cache;
}

bool QueryMatches(const QueryPattern& pattern, const std::u16string& text) {
    const SearchSettingsValues& s = SearchSettings;
    // A letterMask of 0 is passed, and any result other than -1 means some OR group matched.
    return pattern.Match(text.c_str(), 0, s.CaseSensitive, s.QuestionWildcard, s.StarWildcard,
                         s.MatchInitials, s.MatchFullPinyin, s.CompletePinyin) != -1;
}

}  // namespace

int32_t FilterExtraRowsByQuery() {
    std::unique_ptr<QueryPattern> pattern = CreateQueryPattern();
    // The pattern is compiled before the store lock is taken, so compiling never holds up other
    // users of the store.
    pattern->Compile(CopyQueryText());
    int32_t deleted = 0;
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    auto& rows = ExtraRowStore.rows;
    // Walks from the back, so erasing row i never shifts the rows still to be visited.
    for (size_t i = rows.size(); i-- > 0;) {
        const ExtraRow& row = rows[i];
        if (row.order == 0) continue;
        if (QueryMatches(*pattern, row.名称) || QueryMatches(*pattern, row.目录)) continue;
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
        ++deleted;
    }
    return deleted;
}

int32_t FindTopPriorityRow() {
    int32_t best = 0;
    // best starts at 0, the answer when the scan picks nothing.
    int16_t bestPriority = -1;
    std::vector<int32_t> kept;
    // The lock is held for the whole scan, so the list cannot change while positions are read.
    std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
    ScanRecordIds(VisibleResultIds, kept, PickHighestPriority, &best, &bestPriority, u"");
    return best;
}

void* LoadItemTemplate(std::u16string_view file) {
    if (file.empty()) return nullptr;
    const std::shared_ptr<HostWindow> window = CurrentHostWindow();
    auto& cache = ItemTemplateCache(window.get());
    const std::u16string key(file);
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    void* handle = window ? window->LoadItemTemplate(file) : nullptr;
    // Only a handle that loaded is cached, so a layout that failed is asked of the window again on
    // the next call.
    if (handle != nullptr) cache.emplace(key, handle);
    return handle;
}

void* GetExtraRowTemplate(int32_t index) {
    ExtraRow row;
    if (GetExtraRow(index, row) == 0) return nullptr;
    return LoadItemTemplate(row.template_);
}

extern "C" {

int32_t ClearResults(int32_t serial) {
    // Both checks are needed: the serial must be the current search and that search must have
    // finished.
    if (serial != QuerySerial.load() || serial != LastQuerySerial.load()) return 0;
    {
        std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
        VisibleResultIds = IdList();
    }
    // The store is cleared only after the list lock is released, because the two locks are never
    // held together.
    ClearExtraRows();
    MarkListDirty();
    return 1;
}

int32_t AddResultRow(int32_t serial, const char16_t* mark, const char16_t* key, int32_t append,
                     int32_t replace, const uint8_t* icon, int32_t iconSize,
                     int32_t parseHighlight, const char16_t* 名称, const char16_t* 目录,
                     const char16_t* 文件大小, const char16_t* 修改时间, const char16_t* data,
                     const char16_t* itemTemplate) {
    const ExtraRow row = BuildRow(key, icon, iconSize, parseHighlight, 名称, 目录, 文件大小,
                                  修改时间, data, itemTemplate);
    const std::u16string markText = TextOrEmpty(mark);
    // Replace finds the rows by mark and key and ignores append; insert places the new row by
    // append among the mark's rows.
    const int32_t stored =
        replace != 0 ? ReplaceExtraRowForSerial(serial, markText, row.key, row)
                     : InsertExtraRowForSerial(serial, markText, append, row);
    if (stored == 0) return 0;
    if (IsSearchOver(serial) != 0) {
        // A replacement keeps the row's place, so only the dirty flag is needed; a new row must
        // first be merged into the visible list.
        if (replace == 0) MergeExtraRowsIntoResults();
        MarkListDirty();
    }
    return 1;
}

int32_t RemoveResultRows(int32_t serial, const char16_t* mark, const char16_t* key) {
    const int32_t count = MarkExtraRowsRemovedForSerial(serial, TextOrEmpty(mark), TextOrEmpty(key));
    if (count <= 0) return 0;
    if (IsSearchOver(serial) != 0) {
        MergeExtraRowsIntoResults();
        // IsSearchOver is checked again after the merge; only then is the flag set, so a search
        // that starts during the merge is not flagged.
        if (IsSearchOver(serial) != 0) MarkListDirty();
    }
    return 1;
}

int32_t HasResultRow(int32_t serial, const char16_t* mark, const char16_t* key) {
    // Only the serial is checked here, not whether its search finished, so a running search may
    // look up its own rows.
    if (serial != QuerySerial.load()) return 0;
    return FindExtraRow(TextOrEmpty(mark), TextOrEmpty(key)) != -1 ? 1 : 0;
}

int32_t AddProcessRow(const char16_t* mark, const char16_t* processPattern, const char16_t* key,
                      const uint8_t* icon, int32_t iconSize, int32_t parseHighlight,
                      const char16_t* 名称, const char16_t* 目录, const char16_t* 文件大小,
                      const char16_t* 修改时间, const char16_t* data,
                      const char16_t* itemTemplate, int32_t order) {
    // The rows serve the window's source program; before a window is installed none is kept.
    if (!CurrentHostWindow()) return 0;
    ExtraRow row = BuildRow(key, icon, iconSize, parseHighlight, 名称, 目录, 文件大小, 修改时间,
                            data, itemTemplate);
    row.kind = 1;
    row.order = order;
    row.mark = TextOrEmpty(mark);
    row.markHash = MarkHash(row.mark);
    return AddProcessAssociationRow(TextOrEmpty(processPattern), row);
}

int32_t RemoveFromResults(int32_t serial, int32_t id) {
    if (serial != QuerySerial.load()) return 0;
    bool found = false;
    {
        std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
        const IdList& shown = VisibleResultIds;
        // Searches from the back, so the last occurrence of id is the one taken out.
        for (size_t at = shown.size(); at-- > 0;) {
            if (shown[at] != id) continue;
            std::vector<int32_t>& list = VisibleResultIds.Edit();
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
            found = true;
            break;
        }
    }
    // A negative id maps to a store index and that row is removed even when the list did not show
    // it, before found decides the result.
    if (id < 0) RemoveExtraRow(ExtraRowIndex(id));
    if (!found) return 0;
    if (IsSearchOver(serial) != 0) MarkListDirty();
    return 1;
}

}  // extern "C"

}  // namespace tolvane
