// The toolbar of the search window: the seven sort buttons (captions kSortButtonCaptions, each
// keeping its direction toggle in the property "userData") and the file-type filter box at the
// right ("全部", then one item per filter of Config/筛选器.json).
//
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

class QComboBox;
class QPushButton;
class QToolBar;

namespace tolvane {

class SearchEngine;

// Index and caption of the sort buttons; the caption is also the column name the engine sorts by.
inline constexpr int32_t kSortButtonCount = 7;
inline constexpr int32_t kPrioritySortButton = 6;
inline constexpr std::array<std::u16string_view, kSortButtonCount> kSortButtonCaptions = {
    u"不排序", u"名称", u"目录", u"修改时间", u"文件大小", u"文件类型", u"优先级"};

// What BuildToolbar made; null where there is no toolbar.
struct ToolbarParts {
    std::array<QPushButton*, kSortButtonCount> sortButtons{};
    QComboBox* filter = nullptr;
};

// Makes the sort buttons and the filter box on `toolbar` (nothing for null) and selects the filter
// "全部" (TypeFilter 0). A click on sort button i calls onSortButton(i); a filter chosen goes to
// OnFilterSelected with `engine`. The window holding the toolbar keeps the filter box at its
// right edge and is never made narrower than buttons and box together.
ToolbarParts BuildToolbar(QToolBar* toolbar, SearchEngine& engine,
                          std::function<void(int32_t index)> onSortButton);

// The filter box chose item `index`: TypeFilter becomes that filter's type and `engine` runs the
// current search again in the current order.
void OnFilterSelected(QComboBox* filter, SearchEngine& engine, int32_t index);

// Marks sort button `index` (0-6) as the one sorting: its caption gets an arrow, its direction
// toggles; the others lose theirs. Returns the direction to sort in (1 ascending, 0 descending).
int32_t MarkSortButton(const ToolbarParts& parts, int32_t index);

}  // namespace tolvane
