// The toolbar of the search window: the seven sort buttons (captions SortButtonCaptions, each
// keeping its direction toggle in the property "userData") and the file-type filter box at the
// right ("全部", then one item per filter of Config/筛选器.json).
//
// UI thread only.
#pragma once

#include <cstdint>

namespace tolvane {

class Application;

// Makes app.SortButtons and app.FilterCombo on app.Toolbar (nothing without one) and selects the
// filter "全部" (TypeFilter 0).
void BuildToolbar(Application& app);

// The filter box chose item `index`: TypeFilter becomes that filter's type and the current search
// runs again in the current order.
void OnFilterSelected(Application& app, int32_t index);

}  // namespace tolvane
