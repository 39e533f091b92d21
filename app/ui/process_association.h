// The association text of each program: what a second middle click over the search window puts
// into the search box for the program the window was called up from. The user's texts live in
// the settings document's "搜索进程关联" (lower-case executable name -> text); a program without
// one gets the text built from the file types it opens (Application::ProgramFileTypes).
//
// The settings lock is taken for each access; UI thread (the menu command and the middle click).
#pragma once

#include <string>
#include <string_view>

#include "util/key_value_document.h"

namespace tolvane {

// The user's association of the executable (names compared with A-Z folded), even an empty one;
// without one, the text its file types give; else empty.
std::u16string GetProcessAssociation(const KeyValueTable& programFileTypes, std::u16string_view name);

// Keeps the user's association of the executable (an empty text removes it) and saves the
// settings file at once, so that it outlives the program.
void SetProcessAssociation(std::u16string_view name, std::u16string_view text);

}  // namespace tolvane
